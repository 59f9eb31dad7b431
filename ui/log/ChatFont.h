#pragma once

#include <QFont>

// The fixed-pitch font of the chat's text: the log and the line being typed.
QFont chatFont();
