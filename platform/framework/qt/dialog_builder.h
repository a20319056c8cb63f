// Builds a dialog's widgets from its template: sizes and positions from dialog units, the
// controls in template order (which is the tab order), and the initial list items.
#pragma once

#include "platform/framework/qt/dialog_widget.h"

// Pixels per dialog unit come from the dialog font: a quarter of its average character
// width across, an eighth of its height down.
struct AfxDialogUnits {
    int base_x;
    int base_y;
    int ToPixelsX(int units) const { return (units * base_x + 2) / 4; }
    int ToPixelsY(int units) const { return (units * base_y + 4) / 8; }
};

AfxDialogUnits AfxDialogUnitsOf(const QFont &font);

// The dialog's widget with every control; impl receives the controls and their wrappers.
AfxDialogWidget *AfxBuildDialog(CWndImpl *impl, const AfxDialogTemplate &dialog_template,
                                QWidget *parent);
