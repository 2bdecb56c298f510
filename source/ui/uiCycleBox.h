// A one-line chooser of the option menus ("Agar(Widget:ZadCycleBox)"): an ordered list of engine
// labels of which only the current one is drawn, with a small arrow at each end pointing where
// more choices lie. A click on an arrow or AG_ZadCycleBoxCycle moves one step (no wrap-around)
// and raises "zad-cycleBox-cycle" (one int: 1 forward, 0 back). It asks for no width (it fills
// its row) and the height of its tallest choice.
#pragma once

#include "framework/array.h"
#include "ui/toolkit/agGui.h"
#include "ui/uiLabel.h"

struct ag_zad_cycleBox {
    AG_Widget _inherit;
    zadArray<ag_zad_label*>* items;
    int index;
    ag_zad_label** current;
};

extern AG_WidgetClass agZadCycleBoxClass;

ag_zad_cycleBox* AG_ZadCycleBoxNew(void* parent);
// Appends the label (centred, tPad 0, bPad 4); the first item becomes current.
void AG_ZadCycleBoxAddItem(ag_zad_cycleBox* box, ag_zad_label* label);
// One step forward or back; false when nothing moved.
bool AG_ZadCycleBoxCycle(ag_zad_cycleBox* box, bool forward);
// Makes the item current without an event; an index at or past the count changes nothing.
void AG_ZadCycleBoxSetIndex(ag_zad_cycleBox* box, Uint index);
uint32 AG_ZadCycleBoxCount(const ag_zad_cycleBox* box);
