#pragma once

#include <QString>

// A folder under base, deep in Japanese-named folders, whose path is longer than the 260
// characters that Windows once allowed (room left for a file name).
inline QString longJapaneseFolder(const QString &base) {
    QString folder = base;
    while (folder.size() < 300)
        folder += QStringLiteral("/横浜港湾倉庫第三号東棟増築工事現場事務所_検査記録");
    return folder;
}
