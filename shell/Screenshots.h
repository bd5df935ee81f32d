// A developer's tool: pictures of the main window before and after registration, taken by the
// program itself (option --screenshot DIR), for looking at the layout under a virtual display.
#pragma once

#include <QString>

namespace zirna {

class TForm1;

// Takes the pictures into dir as PNG files, then closes the window. It connects to the
// configured server on its own and waits at most a few seconds for the registration.
void takeScreenshots(TForm1& form, const QString& dir);

}  // namespace zirna
