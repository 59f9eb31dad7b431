#pragma once

class QFont;
class QIcon;
class QString;

// The font that a dialog's layout is measured for: the named face at 11 pixels, or a stand-in of
// about its width where that face is missing.
QFont layoutFont(const QString &family);

// The glyph of an OK button: a green check mark.
QIcon checkMarkGlyph();
