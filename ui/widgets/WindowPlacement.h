#pragma once

class QWidget;

// Moves a top-level window, frame included, to the centre of the available area of the screen it
// belongs on: its owner's screen when it has an owner, else its own.
void centerOnScreen(QWidget *window);
