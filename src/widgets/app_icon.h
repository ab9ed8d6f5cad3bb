#pragma once

#include <QIcon>

// The program's icon, a cloud with a downward arrow: the installed SVG (built into the
// program as a resource) drawn at every size the windows ask for.
QIcon AppIcon();
