#pragma once

#include <QColor>
#include <QMetaType>
#include <QPalette>

#include <cstdint>

// A colour value as the window toolkit stores it: 0x00BBGGRR for an RGB colour, or
// 0xFF0000nn for the named system colour with index nn. Two colours are equal when their
// stored values are, so a system colour never equals an RGB value that happens to look alike.
// The toolkit's encoding is the point, so the class and the cl* names keep the toolkit's spelling.
class TColor
{
public:
    constexpr TColor() = default;
    constexpr explicit TColor(std::int32_t value)
        : value_(value)
    {
    }

    static constexpr TColor fromRgb(int red, int green, int blue)
    {
        return TColor(static_cast<std::int32_t>((static_cast<std::uint32_t>(blue & 0xFF) << 16)
            | (static_cast<std::uint32_t>(green & 0xFF) << 8)
            | static_cast<std::uint32_t>(red & 0xFF)));
    }
    static constexpr TColor fromSystemIndex(int index)
    {
        return TColor(
            static_cast<std::int32_t>(systemFlag | static_cast<std::uint32_t>(index & 0xFF)));
    }

    constexpr std::int32_t value() const { return value_; }
    constexpr bool isSystemColor() const
    {
        return (static_cast<std::uint32_t>(value_) & 0xFF000000u) == systemFlag;
    }
    constexpr int systemIndex() const { return static_cast<int>(value_ & 0xFF); }

    // System colours are looked up in the palette each time, so a label follows theme changes.
    QColor toQColor(const QPalette &palette) const;

    friend constexpr bool operator==(TColor, TColor) = default;

private:
    static constexpr std::uint32_t systemFlag = 0xFF000000u;

    std::int32_t value_ = 0;
};

inline constexpr TColor clWindowFrame = TColor::fromSystemIndex(6);
inline constexpr TColor clWindowText = TColor::fromSystemIndex(8);
inline constexpr TColor clBtnFace = TColor::fromSystemIndex(15);
inline constexpr TColor clBtnShadow = TColor::fromSystemIndex(16);
inline constexpr TColor clGrayText = TColor::fromSystemIndex(17);
inline constexpr TColor clBtnHighlight = TColor::fromSystemIndex(20);

inline constexpr TColor clRed = TColor::fromRgb(255, 0, 0);
inline constexpr TColor clNavy = TColor::fromRgb(0, 0, 128);
inline constexpr TColor clBlue = TColor::fromRgb(0, 0, 255);

// Readable failure messages in QCOMPARE.
char *toString(const TColor &color);

Q_DECLARE_METATYPE(TColor)
