// The controls the program works with, thin over Qt widgets, with the behaviour the program
// relies on: check boxes run their click handler on every real change of state and only then,
// timers restart their period on every real change, labels grow right and down from a fixed
// top-left corner, panels fill with their own colour, Repaint paints at once.
// Each kind of control has a header of its own; this one includes them all.
#pragma once

#include "widgets/button.h"
#include "widgets/check_box.h"
#include "widgets/control.h"
#include "widgets/form.h"
#include "widgets/group_box.h"
#include "widgets/label.h"
#include "widgets/list_box.h"
#include "widgets/paint_box.h"
#include "widgets/panel.h"
#include "widgets/progress_bar.h"
#include "widgets/radio_group.h"
#include "widgets/spin_edit.h"
#include "widgets/static_text.h"
#include "widgets/text_control.h"
#include "widgets/timer.h"
