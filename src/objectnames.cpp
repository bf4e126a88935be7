/*
 * Converts names between the library's UTF-8 bytes and Qt text, keeping the original bytes in each
 * item's user data because decoding malformed UTF-8 cannot be undone.
 */
#include "objectnames.h"

#include <QListWidgetItem>
#include <QTextCodec>

namespace ObjectNames {

namespace {

constexpr int bytesRole = Qt::UserRole;

} // namespace

QString text(const QByteArray& utf8) {
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return codec->toUnicode(utf8.constData(), utf8.size(), &state);
}

QListWidgetItem* makeItem(const char* name) {
    const QByteArray utf8(name);
    auto* item = new QListWidgetItem(text(utf8));
    item->setData(bytesRole, utf8);
    return item;
}

QByteArray bytes(const QListWidgetItem* item) {
    const QVariant kept = item->data(bytesRole);
    return kept.isValid() ? kept.toByteArray() : item->text().toUtf8();
}

// Doubles each marker: "a[*]b" becomes "a[*][*]b", which the title bar shows as "a[*]b".
QString literalTitle(QString title) {
    // Qt drops or replaces the last "[*]" of every odd run and shows each "[*][*]" as "[*]".
    return title.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
}

} // namespace ObjectNames
