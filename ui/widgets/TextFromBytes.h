#pragma once

#include <QByteArrayView>
#include <QString>

// What a leading UTF-8 byte order mark becomes.
enum class ByteOrderMark {
    Keep, // a character of the text: nothing received may vanish from the log
    Drop, // a marker of the encoding, as an editor writes it at the top of a settings value
};

// Received or stored bytes as the windows show them: UTF-8 where the whole is valid UTF-8,
// otherwise one character per byte, so that every byte stays visible.
QString textFromBytes(QByteArrayView bytes, ByteOrderMark bom = ByteOrderMark::Keep);
