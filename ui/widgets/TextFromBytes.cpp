/*
 * Decodes bytes as UTF-8, or as Latin-1 when they are not valid UTF-8.
 */
#include "TextFromBytes.h"

#include <QStringDecoder>

QString textFromBytes(QByteArrayView bytes, ByteOrderMark bom)
{
    // Stateless: each call stands alone.
    QStringConverter::Flags flags = QStringConverter::Flag::Stateless;
    if (bom == ByteOrderMark::Keep)
        flags |= QStringConverter::Flag::ConvertInitialBom;
    QStringDecoder decoder(QStringConverter::Utf8, flags);
    QString text = decoder.decode(bytes);
    // One bad byte turns the whole text to Latin-1: C3 A9 FF becomes three characters, not "é" and
    // a replacement character.
    if (decoder.hasError())
        return QString::fromLatin1(bytes);
    return text;
}
