#pragma once

// Tells Qt's accessibility what the platform's own controls are, which it cannot tell by itself:
// the up-down control is a spin box with a value and bounds, the picture box a graphic. Each of
// those controls calls this when it is made; calling it again does nothing.
void installAccessibleInterfaces();

class QAction;
class QString;

// Gives a menu's action a description for screen readers, which Qt's own menu items have none
// of; the action is read by its text, as in the menu.
void describeActionForAccessibility(QAction *action, const QString &description);
