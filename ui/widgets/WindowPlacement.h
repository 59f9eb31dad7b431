#pragma once

class QWidget;

// Moves a top-level window, frame included, to the centre of the available area of the screen it
// belongs on: its owner's screen when it has an owner, else its own.
void centerOnScreen(QWidget *window);

// Centres a window on its screen the first time it shows; later showings come back where it was
// left. Call show() from the window's setVisible(true), before the base class's: an explicit
// position keeps QDialog from centring a dialog over its owner every time.
class FirstShowingPlacement
{
public:
    void show(QWidget *window)
    {
        if (placed_)
            return;
        placed_ = true;
        centerOnScreen(window);
    }

private:
    bool placed_ = false;
};
