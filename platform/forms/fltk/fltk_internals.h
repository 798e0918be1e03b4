// What the FLTK backend relies on in FLTK 1.3 beyond its documented interface: each item
// was read in FLTK's sources, and is unchanged from 1.3.8 (Debian 12) to 1.3.11 (Debian 13).
// A newer FLTK stops the build here. To upgrade, check each item against the new release's
// sources (the FLTK file to read is named), fix what moved, then raise the version below.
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
// - A pop-up menu paints the highlighted item, and only that one, on the menu's down box
//   right before its label (src/Fl_Menu.cxx, Fl_Menu_Item::draw): the order tells which
//   item is highlighted. context_menu.cpp.
// - A pop-up menu's items are all of one height, inside the menu window's frame
//   (src/Fl_Menu.cxx, menuwindow::menuwindow). a11y/menu_host.cpp.
// - Fl_Input_::xscroll(), and where Fl_Input_::drawtext() puts a one-line field's
//   characters: from the box's inner left edge plus one, less the scroll, each after the
//   one before, vertically centred, a control character as ^X (src/Fl_Input_.cxx).
//   a11y/loader.cpp (InputScroll, LineOf, Advance), context_menu.cpp (CaretPoint).
#pragma once

#include <FL/Enumerations.H>

#if FL_API_VERSION > 10311
#error "FLTK is newer than 1.3.11: check platform/forms/fltk/fltk_internals.h's list"
#endif
