#pragma once

#include "DisplayText.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <string>
#include <string_view>

// Text that is valid UTF-8 as a QString, every character kept: QString::fromUtf8() would drop a
// leading byte order mark.
inline QString qStringFromUtf8(std::string_view utf8)
{
    QStringDecoder decoder(QStringConverter::Utf8,
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

// Received or stored bytes as the windows show them: utf8FromBytes() as a QString. Settings
// values and notices keep the default page, windows-1252.
inline QString textFromBytes(QByteArrayView bytes, ByteOrderMark bom = ByteOrderMark::Keep,
    const TextEncoding &legacy = TextEncoding::windows1252())
{
    return qStringFromUtf8(utf8FromBytes(
        std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())), bom, legacy));
}
