// What the FLTK backend relies on in FLTK 1.3 beyond its documented interface: each item
// was read in FLTK's sources, and is unchanged from 1.3.8 (Debian 12) to 1.3.11 (Debian 13),
// the releases it was checked on. Another FLTK stops the build here. To move, check each
// item against that release's sources (the FLTK file to read is named), fix what moved, run
// fltk_drawing_tests (which hold the drawing items against FLTK's own pixels), then widen
// the versions below. Every file that relies on an item includes this one.
//
// - The options flag, Fl::options_read_ (src/Fl.cxx, Fl::option): set through an explicit
//   instantiation so that FLTK never reads or rewrites its preference files.
//   fast_start.cpp.
// - The input context's font set is asked for as "-misc-fixed-*" (src/Fl_x.cxx,
//   fl_new_ic): that one name is answered with none. fast_start.cpp.
// - fl_open_display(Display*)'s set-up, and the atoms it asks for one at a time (src/Fl_x.cxx,
//   fl_open_display): done ahead, in one round trip. fast_start.cpp.
// - fl_message_window owns the PRIMARY and the CLIPBOARD, taken in Fl::copy (src/Fl_x.cxx);
//   FL_INTERNALS names it. Fl::paste of a selection FLTK owns hands its own copy over at
//   once, and asks the X server otherwise (src/Fl_x.cxx, Fl::paste). FLTK asks XFixes for
//   the selections' owner changes on every top-level window it makes (src/Fl_x.cxx,
//   Fl_X::make_xid, XFixesSelectSelectionInput): those notices tell who owns each
//   selection, and since when. The system handlers see every X event before fl_handle
//   (src/Fl_x.cxx, do_queued_events), which with an input method drops the DestroyNotify of
//   a window not FLTK's. clipboard_manager.cpp, desktop_settings.cpp.
// - Fl::get_system_colors' X resources: the program's class "background" and "foreground"
//   and "Text" "background" and "selectBackground", with FLTK's defaults
//   (src/Fl_get_system_colors.cxx). desktop_colours.cpp.
// - fl_utf8decode reads a byte that does not start a well-formed sequence as its CP1252
//   character (src/fl_utf8.cxx, ERRORS_TO_CP1252), and fl_draw draws what it decodes.
//   drawn_text.cpp; drawn_text_tests.
// - fl_draw reads a label's "@@" as one '@' and any other '@' as a symbol (src/fl_draw.cxx,
//   expand_text_ and fl_draw). drawn_text.cpp, backend_fltk.cpp; fltk_drawing_tests'
//   LabelLine. In a menu item it draws "&&" as one '&' and no other '&' but a last one
//   (src/fl_draw.cxx, expand_text_ with fl_draw_shortcut). drawn_text.cpp, context_menu.cpp.
// The items below are fltk_drawing.cpp's, each held by a table in fltk_drawing_tests:
// - Fl_Input_::xscroll(), reached through a member pointer, and where Fl_Input_::drawtext()
//   puts a one-line field's characters: from the box's inner left edge plus one, less the
//   scroll, each after the one before, vertically centred, a control character as ^X
//   (src/Fl_Input_.cxx). a11y/loader.cpp; FieldCharacters.
// - Where Fl_Input_::drawtext() draws the caret: a read-only field's a mark below the line,
//   from 2.5 pixels left of the caret's place to 3.5 right of it (src/Fl_Input_.cxx).
//   context_menu.cpp (the menu opened from the keyboard stands below it); Caret.
// - Fl_Button::draw (src/Fl_Button.cxx), drawn one pixel in while the button has the focus.
//   backend_fltk.cpp; FramedButton.
// - Fl_Widget::draw_label() and fl_draw(): a label aligned inside, centred in the box's
//   inner area on a line of fl_height(), its width rounded (src/Fl_Widget.cxx,
//   src/fl_draw.cxx). a11y/loader.cpp; LabelLine.
// - A pop-up menu paints the highlighted item, and only that one, on the menu's down box
//   right before its label (src/Fl_Menu.cxx, Fl_Menu_Item::draw): the order tells which
//   item is highlighted. context_menu.cpp; MenuItems.
// - A pop-up menu's items are all of one height, LEADING (4) pixels more than the tallest
//   label, inside the menu window's frame, and the highlight one pixel in from each side
//   (src/Fl_Menu.cxx, menuwindow::menuwindow and menuwindow::drawentry).
//   a11y/menu_host.cpp; MenuItems.
#pragma once

#include <FL/Enumerations.H>

#if FL_API_VERSION < 10308 || FL_API_VERSION > 10311
#error "FLTK is not 1.3.8 to 1.3.11: check platform/forms/fltk/fltk_internals.h's list"
#endif
