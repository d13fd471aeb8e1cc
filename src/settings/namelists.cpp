/*
 * Loads the site, ridge and person combo boxes from the System section of the settings and saves
 * them back. Each box's keys are its objectName plus 0–9 for entries and "ItemIndex" for the
 * selection. Loading keeps whatever text is being typed while the lists are rebuilt. Saving adds
 * the trimmed text as a new entry when no case-insensitive match exists. All keys are then written
 * in one call.
 */
#include "namelists.h"

#include "settingvalues.h"

namespace {

std::array<QComboBox *, 3> boxes(const NameFields &f) {
    return {f.site, f.ridge, f.person};
}

QString stemOf(const QComboBox *box) {
    return box->objectName();
}

// Blanks and control characters at both ends, as the platform's trimming removes them.
QString trimmed(const QString &text) {
    qsizetype b = 0, e = text.size();
    // Anything at or below ' ' counts, so spaces and every C0 control go: "\t abc\n" gives "abc".
    while (b < e && text[b] <= QLatin1Char(' '))
        ++b;
    while (e > b && text[e - 1] <= QLatin1Char(' '))
        --e;
    return text.mid(b, e - b);
}

} // namespace

void RestoreNameLists(const TRegFile &store, const NameFields &fields) {
    for (QComboBox *box : boxes(fields)) {
        const QString text = box->currentText();
        // clear() also empties the edit text of an editable box, so it is saved first and put
        // back.
        box->clear();
        box->setEditText(text);
    }
    // Missing or empty keys are skipped, so gaps close up: stored entries 0 and 2 become items 0
    // and 1.
    for (int i = 0; i < 10; ++i) {
        for (QComboBox *box : boxes(fields)) {
            const QString entry =
                store.GetKeyStr(SettingNames::System, stemOf(box) + QString::number(i), QString());
            if (!entry.isEmpty()) {
                const QString text = box->currentText();
                box->addItem(entry);
                // Adding to an empty list selects the first entry; the typed text stays instead.
                box->setCurrentIndex(-1);
                box->setEditText(text);
            }
        }
    }
    for (QComboBox *box : boxes(fields)) {
        const int index =
            store.GetKeyInt(SettingNames::System, stemOf(box) + QStringLiteral("ItemIndex"), -1);
        // A stored index outside the list, such as the default -1 or 5 with three items, leaves
        // the selection as it is.
        if (index < box->count() && index != box->currentIndex() && index >= 0) box->setCurrentIndex(index);
    }
}

void SaveNameLists(TRegFile &store, const NameFields &fields) {
    for (QComboBox *box : boxes(fields)) {
        const QString text = trimmed(box->currentText());
        bool found = false;
        // "tokyo" matches an existing "Tokyo", so no duplicate is added and the selection stays as
        // it was.
        for (int i = 0; i < box->count() && !found; ++i)
            found = box->itemText(i).compare(text, Qt::CaseInsensitive) == 0;
        if (!found && !text.isEmpty()) {
            box->addItem(text);
            box->setCurrentIndex(box->count() - 1);
        }
    }
    // One write of the settings file for all lists: each write replaces the file and waits for
    // the disk.
    std::vector<TRegFile::Value> values;
    // currentIndex is -1 when the typed text matches no entry and the box has no selection.
    for (QComboBox *box : boxes(fields))
        values.push_back(
            TRegFile::Value::integer(stemOf(box) + QStringLiteral("ItemIndex"), box->currentIndex()));
    for (QComboBox *box : boxes(fields))
        for (int i = 0; i < box->count(); ++i)
            values.push_back(TRegFile::Value::str(stemOf(box) + QString::number(i), box->itemText(i)));
    store.SetKeys(SettingNames::System, values);
}
