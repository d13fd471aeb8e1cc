#pragma once

#include "regfile.h"

#include <QComboBox>

#include <array>

// The site, building and inspector fields with their remembered names: entries stem + index and
// the selection stem + "ItemIndex" in section "System".
struct NameFields {
    QComboBox *site = nullptr;   // SiteNameCB
    QComboBox *ridge = nullptr;  // RidgeNumCB
    QComboBox *person = nullptr; // PersonNameCB
};

// Rebuilds the three lists from entries 0..9 (empty ones skipped); a stored selection is applied
// only when it names an entry and differs from the current one. Typed texts stay otherwise.
void RestoreNameLists(const TRegFile &store, const NameFields &fields);

// Adds each field's trimmed text as a new, selected entry unless empty or already present (case
// ignored), then stores the three selections and every entry.
void SaveNameLists(TRegFile &store, const NameFields &fields);
