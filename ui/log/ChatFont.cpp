/*
 * Builds the 8-point chat font, hinting at a typewriter-style substitute.
 */
#include "ChatFont.h"

QFont chatFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(8);
    return font;
}
