// Names from the library shown and handed back exactly.
#pragma once

#include <QByteArray>
#include <QString>

class QListWidgetItem;

namespace ObjectNames {

// The UTF-8 bytes as text, keeping a leading U+FEFF that QString::fromUtf8 drops as a byte
// order mark.
QString text(const QByteArray& utf8);

// A list item showing the name, holding its exact bytes for the library.
QListWidgetItem* makeItem(const char* name);

// The bytes the item was made from; the text's UTF-8 for an item made otherwise.
QByteArray bytes(const QListWidgetItem* item);

// Text for a window title that shows every "[*]" as it is rather than as Qt's modified marker.
QString literalTitle(QString title);

} // namespace ObjectNames
