/*
 * Turns stored colour values into colours Qt can paint with, and into text for test failures. An
 * RGB value is unpacked byte by byte, while a system index goes through the palette it is given,
 * so one value can yield different colours under different palettes.
 */
#include "Color.h"

#include <QByteArray>

namespace {

// Indexes of the system colours (the toolkit's COLOR_* numbers) that have a palette role.
constexpr int colorWindowFrame = 6;
constexpr int colorWindowText = 8;
constexpr int colorBtnFace = 15;
constexpr int colorBtnShadow = 16;
constexpr int colorGrayText = 17;
constexpr int colorBtnHighlight = 20;

} // namespace

QColor TColor::toQColor(const QPalette &palette) const
{
    if (!isSystemColor()) {
        // Red sits in the lowest byte and blue in the third: clNavy is stored as 0x00800000 and
        // comes out as (0, 0, 128).
        const auto bgr = static_cast<std::uint32_t>(value_);
        return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
            static_cast<int>((bgr >> 16) & 0xFF));
    }
    switch (systemIndex()) {
    case colorWindowFrame:
        return palette.color(QPalette::Shadow);
    case colorWindowText:
        return palette.color(QPalette::WindowText);
    case colorBtnFace:
        return palette.color(QPalette::Button);
    case colorBtnShadow:
        return palette.color(QPalette::Dark);
    case colorGrayText:
        return palette.color(QPalette::Disabled, QPalette::Text);
    case colorBtnHighlight:
        return palette.color(QPalette::Light);
    default:
        // A system colour without a palette counterpart: the text colour keeps it visible.
        return palette.color(QPalette::WindowText);
    }
}

char *toString(const TColor &color)
{
    const auto bits = static_cast<std::uint32_t>(color.value());
    // Padding to eight digits keeps the top byte visible: clRed reads "RGB colour 0x000000ff",
    // clBtnFace "system colour 0xff00000f".
    const QByteArray text = (color.isSystemColor() ? QByteArrayLiteral("system colour ")
                                                   : QByteArrayLiteral("RGB colour "))
        + "0x" + QByteArray::number(bits, 16).rightJustified(8, '0');
    return qstrdup(text.constData());
}
