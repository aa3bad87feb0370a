#include "controls/controls_init.h"

#include <cstring>
#include <string>

#include "controls/caption_editor.h"
#include "controls/docking.h"
#include "controls/image_res_store.h"
#include "controls/kx_form.h"
#include "controls/notices.h"
#include "controls/size_editor.h"
#include "controls/skins.h"
#include "foundation/md5.h"
#include "foundation/sys_log.h"
#include "platform/ui/builtin_images.h"
#include "values/kx_bitmap.h"
#include "values/image_lookup.h"
#include "values/kx_image.h"

#define KX_IMAGE(sym, file) KX_EMBED_FILE(sym, "controls/images/" file ".png")
KX_IMAGE(kx_res_apply, "apply");
KX_IMAGE(kx_res_cancel, "cancel");
KX_IMAGE(kx_res_ctl_checkbox, "ctl_checkbox");
KX_IMAGE(kx_res_ctl_close, "ctl_close");
KX_IMAGE(kx_res_ctl_combo_down, "ctl_combo_down");
KX_IMAGE(kx_res_ctl_maximize, "ctl_maximize");
KX_IMAGE(kx_res_ctl_scroll_down, "ctl_scroll_down");
KX_IMAGE(kx_res_ctl_scroll_left, "ctl_scroll_left");
KX_IMAGE(kx_res_ctl_scroll_right, "ctl_scroll_right");
KX_IMAGE(kx_res_ctl_scroll_thumb_horiz, "ctl_scroll_thumb_horiz");
KX_IMAGE(kx_res_ctl_scroll_thumb_vert, "ctl_scroll_thumb_vert");
KX_IMAGE(kx_res_ctl_scroll_up, "ctl_scroll_up");
KX_IMAGE(kx_res_error, "error");
KX_IMAGE(kx_res_folder, "folder");
KX_IMAGE(kx_res_help, "help");
KX_IMAGE(kx_res_info, "info");
KX_IMAGE(kx_res_ok, "ok");
KX_IMAGE(kx_res_warning, "warning");
KX_IMAGE(kx_sys_tree_status, "sys/tree_status");
KX_IMAGE(kx_sys_radio, "sys/radio");
KX_IMAGE(kx_sys_checkbox, "sys/checkbox");
KX_IMAGE(kx_sys_menuheader, "sys/menuheader");
KX_IMAGE(kx_sys_editcopy, "sys/editcopy");
KX_IMAGE(kx_sys_editpaste, "sys/editpaste");
KX_IMAGE(kx_sys_whatsthis, "sys/whatsthis");
KX_IMAGE(kx_sys_edit, "sys/edit");
KX_IMAGE(kx_sys_new, "sys/new");
KX_IMAGE(kx_sys_left, "sys/left");
KX_IMAGE(kx_sys_right, "sys/right");
KX_IMAGE(kx_sys_view, "sys/view");
KX_IMAGE(kx_sys_classes, "sys/classes");
KX_IMAGE(kx_sys_types_form_obj, "sys/types_form_obj");
KX_IMAGE(kx_sys_add, "sys/add");
KX_IMAGE(kx_sys_delete, "sys/delete");
KX_IMAGE(kx_sys_up, "sys/up");
KX_IMAGE(kx_sys_down, "sys/down");
KX_IMAGE(kx_sys_user, "sys/user");
KX_IMAGE(kx_sys_designer, "sys/designer");
KX_IMAGE(kx_sys_accessuser, "sys/accessuser");
KX_IMAGE(kx_sys_logout, "sys/logout");
KX_IMAGE(kx_sys_exit, "sys/exit");
KX_IMAGE(kx_sys_desktop, "sys/desktop");
KX_IMAGE(kx_sys_printer, "sys/printer");
KX_IMAGE(kx_sys_caption, "sys/caption");
KX_IMAGE(kx_sys_scroll, "sys/scroll");
KX_IMAGE(kx_sys_image, "sys/image");
KX_IMAGE(kx_sys_attribute, "sys/attribute");
KX_IMAGE(kx_sys_visualeditor, "sys/visualeditor");
KX_IMAGE(kx_sys_sides, "sys/sides");
KX_IMAGE(kx_sys_line_style, "sys/line_style");
KX_IMAGE(kx_sys_line_styles, "sys/line_styles");
KX_IMAGE(kx_sys_line_width, "sys/line_width");
KX_IMAGE(kx_sys_line_widths, "sys/line_widths");
KX_IMAGE(kx_sys_transparent, "sys/transparent");
KX_IMAGE(kx_sys_font, "sys/font");
KX_IMAGE(kx_sys_text_align, "sys/text_align");
KX_IMAGE(kx_sys_text_clip, "sys/text_clip");
KX_IMAGE(kx_sys_image_style, "sys/image_style");
KX_IMAGE(kx_sys_ksirtet, "sys/ksirtet");
KX_IMAGE(kx_sys_configure, "sys/configure");
KX_IMAGE(kx_sys_rep_field, "sys/rep_field");
KX_IMAGE(kx_sys_filesave, "sys/filesave");
KX_IMAGE(kx_sys_fileopen, "sys/fileopen");
KX_IMAGE(kx_sys_eraser, "sys/eraser");
KX_IMAGE(kx_sys_arrows_reference, "sys/arrows_reference");
KX_IMAGE(kx_sys_arrows_up, "sys/arrows_up");
KX_IMAGE(kx_sys_arrows_down, "sys/arrows_down");
KX_IMAGE(kx_sys_camera_unmount, "sys/camera_unmount");
KX_IMAGE(kx_sys_photo, "sys/photo");
KX_IMAGE(kx_sys_folder, "sys/folder");
KX_IMAGE(kx_sys_idea, "sys/idea");
KX_IMAGE(kx_sys_place, "sys/place");
KX_IMAGE(kx_sys_desktops, "sys/desktops");
KX_IMAGE(kx_sys_date, "sys/date");
KX_IMAGE(kx_sys_left_fast, "sys/left_fast");
KX_IMAGE(kx_sys_right_fast, "sys/right_fast");
KX_IMAGE(kx_sys_ref16, "sys/ref16");
KX_IMAGE(kx_sys_execution, "sys/execution");
KX_IMAGE(kx_sys_construct, "sys/construct");
KX_IMAGE(kx_sys_calc, "sys/calc");
KX_IMAGE(kx_sys_forms, "sys/forms");
KX_IMAGE(kx_sys_warning, "sys/warning");
KX_IMAGE(kx_sys_field_mark, "sys/field_mark");
KX_IMAGE(kx_sys_apply, "sys/apply");
KX_IMAGE(kx_sys_filter, "sys/filter");
KX_IMAGE(kx_sys_list, "sys/list");
KX_IMAGE(kx_sys_grid, "sys/grid");
KX_IMAGE(kx_sys_base, "sys/base");
KX_IMAGE(kx_sys_down2, "sys/down2");
KX_IMAGE(kx_sys_up2, "sys/up2");
KX_IMAGE(kx_sys_colors, "sys/colors");
KX_IMAGE(kx_sys_equal, "sys/equal");
KX_IMAGE(kx_sys_down2_red, "sys/down2_red");
KX_IMAGE(kx_sys_question2, "sys/question2");
KX_IMAGE(kx_sys_object, "sys/object");
KX_IMAGE(kx_sys_list2, "sys/list2");
KX_IMAGE(kx_sys_move_right, "sys/move_right");
KX_IMAGE(kx_sys_internal_ref, "sys/internal_ref");
KX_IMAGE(kx_sys_types_list, "sys/types_list");
KX_IMAGE(kx_sys_types_ksokoban, "sys/types_ksokoban");
KX_IMAGE(kx_sys_types_ok, "sys/types_ok");
KX_IMAGE(kx_sys_types_metric, "sys/types_metric");
KX_IMAGE(kx_sys_types_package_system, "sys/types_package_system");
KX_IMAGE(kx_sys_types_unit_count, "sys/types_unit_count");
KX_IMAGE(kx_sys_types_network, "sys/types_network");
KX_IMAGE(kx_sys_types_vector_active_right, "sys/types_vector_active_right");
KX_IMAGE(kx_sys_types_kalarm, "sys/types_kalarm");
KX_IMAGE(kx_sys_types_karm, "sys/types_karm");
KX_IMAGE(kx_sys_types_kruler, "sys/types_kruler");
KX_IMAGE(kx_sys_types_numbers_41, "sys/types_numbers_41");
KX_IMAGE(kx_sys_types_classes, "sys/types_classes");
KX_IMAGE(kx_sys_types_fonts, "sys/types_fonts");
KX_IMAGE(kx_sys_types_kthememgr, "sys/types_kthememgr");
KX_IMAGE(kx_sys_types_nfs_unmount, "sys/types_nfs_unmount");
KX_IMAGE(kx_sys_types_clock, "sys/types_clock");
KX_IMAGE(kx_sys_types_create_class, "sys/types_create_class");
KX_IMAGE(kx_sys_types_create_child_class, "sys/types_create_child_class");
KX_IMAGE(kx_sys_types_bookmark, "sys/types_bookmark");
KX_IMAGE(kx_sys_ok, "sys/ok");
KX_IMAGE(kx_sys_cancel, "sys/cancel");
KX_IMAGE(kx_sys_prop_width, "sys/prop_width");
KX_IMAGE(kx_sys_print_panels, "sys/print_panels");
KX_IMAGE(kx_sys_field_props, "sys/field_props");
KX_IMAGE(kx_sys_xeyes, "sys/xeyes");
KX_IMAGE(kx_sys_format_text_bold, "sys/format-text-bold");
KX_IMAGE(kx_sys_format_text_italic, "sys/format-text-italic");
KX_IMAGE(kx_sys_shadow, "sys/shadow");
KX_IMAGE(kx_sys_prop_left, "sys/prop_left");
KX_IMAGE(kx_sys_prop_top, "sys/prop_top");
KX_IMAGE(kx_sys_prop_height, "sys/prop_height");
KX_IMAGE(kx_sys_prop_font_size, "sys/prop_font_size");
KX_IMAGE(kx_sys_format_text_underline, "sys/format-text-underline");
KX_IMAGE(kx_sys_role, "sys/role");
KX_IMAGE(kx_sys_panel, "sys/panel");
KX_IMAGE(kx_sys_props, "sys/props");
KX_IMAGE(kx_sys_move_left, "sys/move_left");
KX_IMAGE(kx_sys_arrows_place, "sys/arrows_place");
KX_IMAGE(kx_sys_ds, "sys/ds");
KX_IMAGE(kx_sys_unit, "sys/unit");
KX_IMAGE(kx_sys_globalvar, "sys/globalvar");
KX_IMAGE(kx_sys_localvar, "sys/localvar");
KX_IMAGE(kx_sys_refvar, "sys/refvar");
KX_IMAGE(kx_sys_directref, "sys/directref");
KX_IMAGE(kx_sys_backref, "sys/backref");
KX_IMAGE(kx_sys_attr_merge, "sys/attr-merge");
KX_IMAGE(kx_sys_attr_raise, "sys/attr-raise");
KX_IMAGE(kx_sys_update, "sys/update");
KX_IMAGE(kx_sys_attr_store_mode, "sys/attr_store_mode");
KX_IMAGE(kx_sys_bell, "sys/bell");
KX_IMAGE(kx_sys_button, "sys/button");
KX_IMAGE(kx_sys_classbutton, "sys/classbutton");
KX_IMAGE(kx_sys_connect_interface, "sys/connect_interface");
KX_IMAGE(kx_sys_const, "sys/const");
KX_IMAGE(kx_sys_create_slave_class, "sys/create_slave_class");
KX_IMAGE(kx_sys_create_2parent, "sys/create_2parent");
KX_IMAGE(kx_sys_create_grouping, "sys/create_grouping");
KX_IMAGE(kx_sys_create_interface, "sys/create_interface");
KX_IMAGE(kx_sys_create_peer_to_peer, "sys/create_peer_to_peer");
KX_IMAGE(kx_sys_create_ref1, "sys/create_ref1");
KX_IMAGE(kx_sys_create_ref2, "sys/create_ref2");
KX_IMAGE(kx_sys_create_ref3, "sys/create_ref3");
KX_IMAGE(kx_sys_create_relation, "sys/create_relation");
KX_IMAGE(kx_sys_format_up_left, "sys/format-up-left");
KX_IMAGE(kx_sys_format_up_center, "sys/format-up-center");
KX_IMAGE(kx_sys_format_up_right, "sys/format-up-right");
KX_IMAGE(kx_sys_format_left, "sys/format-left");
KX_IMAGE(kx_sys_format_center, "sys/format-center");
KX_IMAGE(kx_sys_format_right, "sys/format-right");
KX_IMAGE(kx_sys_format_down_left, "sys/format-down-left");
KX_IMAGE(kx_sys_format_down_center, "sys/format-down-center");
KX_IMAGE(kx_sys_format_down_right, "sys/format-down-right");
KX_IMAGE(kx_sys_function, "sys/function");
KX_IMAGE(kx_sys_func_add, "sys/func_add");
KX_IMAGE(kx_sys_func_mult, "sys/func_mult");
KX_IMAGE(kx_sys_func_div, "sys/func_div");
KX_IMAGE(kx_sys_func_equal, "sys/func_equal");
KX_IMAGE(kx_sys_func_compare, "sys/func_compare");
KX_IMAGE(kx_sys_func_case, "sys/func_case");
KX_IMAGE(kx_sys_func_totalize, "sys/func_totalize");
KX_IMAGE(kx_sys_func_analytic_add, "sys/func_analytic_add");
KX_IMAGE(kx_sys_func_analytic_equal, "sys/func_analytic_equal");
KX_IMAGE(kx_sys_hide_zero, "sys/hide_zero");
KX_IMAGE(kx_sys_link1, "sys/link1");
KX_IMAGE(kx_sys_newline, "sys/newline");
KX_IMAGE(kx_sys_newline_off, "sys/newline_off");
KX_IMAGE(kx_sys_op_mul, "sys/op_mul");
KX_IMAGE(kx_sys_rep_digit_field, "sys/rep_digit_field");
KX_IMAGE(kx_sys_tree, "sys/tree");
KX_IMAGE(kx_sys_tree_plus, "sys/tree_plus");
KX_IMAGE(kx_sys_tree_minus, "sys/tree_minus");
KX_IMAGE(kx_sys_trash, "sys/trash");
KX_IMAGE(kx_sys_unit_corner, "sys/unit_corner");
KX_IMAGE(kx_sys_vector_active, "sys/vector_active");
KX_IMAGE(kx_sys_vector_active_left, "sys/vector_active_left");

namespace kx {
namespace {

struct TEmbedded {
  const char* name;
  const unsigned char* begin;
  const unsigned char* end;
  int32_t frames;
};

#define KX_ENTRY(name, sym, frames) {name, sym##_begin, sym##_end, frames}
const TEmbedded kBuiltin[] = {
    KX_ENTRY("APPLY", kx_res_apply, 1), KX_ENTRY("CANCEL", kx_res_cancel, 1),
    KX_ENTRY("CTL_CHECKBOX", kx_res_ctl_checkbox, 2), KX_ENTRY("CTL_CLOSE", kx_res_ctl_close, 1),
    KX_ENTRY("CTL_COMBO_DOWN", kx_res_ctl_combo_down, 1), KX_ENTRY("CTL_MAXIMIZE", kx_res_ctl_maximize, 1),
    KX_ENTRY("CTL_SCROLL_DOWN", kx_res_ctl_scroll_down, 1), KX_ENTRY("CTL_SCROLL_LEFT", kx_res_ctl_scroll_left, 1),
    KX_ENTRY("CTL_SCROLL_RIGHT", kx_res_ctl_scroll_right, 1),
    KX_ENTRY("CTL_SCROLL_THUMB_HORIZ", kx_res_ctl_scroll_thumb_horiz, 1),
    KX_ENTRY("CTL_SCROLL_THUMB_VERT", kx_res_ctl_scroll_thumb_vert, 1),
    KX_ENTRY("CTL_SCROLL_UP", kx_res_ctl_scroll_up, 1), KX_ENTRY("ERROR", kx_res_error, 1),
    KX_ENTRY("FOLDER", kx_res_folder, 1), KX_ENTRY("HELP", kx_res_help, 1), KX_ENTRY("INFO", kx_res_info, 1),
    KX_ENTRY("OK", kx_res_ok, 1), KX_ENTRY("WARNING", kx_res_warning, 1)};

const TEmbedded kSysDefaults[] = {
    KX_ENTRY("tree_status", kx_sys_tree_status, 2), KX_ENTRY("radio", kx_sys_radio, 2),
    KX_ENTRY("checkbox", kx_sys_checkbox, 2), KX_ENTRY("menuheader", kx_sys_menuheader, 1),
    KX_ENTRY("editcopy", kx_sys_editcopy, 1), KX_ENTRY("editpaste", kx_sys_editpaste, 1),
    KX_ENTRY("whatsthis", kx_sys_whatsthis, 1), KX_ENTRY("edit", kx_sys_edit, 1), KX_ENTRY("new", kx_sys_new, 1),
    KX_ENTRY("left", kx_sys_left, 1), KX_ENTRY("right", kx_sys_right, 1), KX_ENTRY("view", kx_sys_view, 1),
    // The login's and the program's own.
    KX_ENTRY("user", kx_sys_user, 1), KX_ENTRY("designer", kx_sys_designer, 1),
    KX_ENTRY("accessuser", kx_sys_accessuser, 1), KX_ENTRY("logout", kx_sys_logout, 1),
    KX_ENTRY("exit", kx_sys_exit, 1), KX_ENTRY("desktop", kx_sys_desktop, 1),
    // The icon of a class (reference buttons and icons, the class trees).
    KX_ENTRY("classes", kx_sys_classes, 1),
    // The standard class's picture (the folder "types"), which a new class takes as its icon.
    KX_ENTRY("types\\form_obj", kx_sys_types_form_obj, 1),
    // The standard data types' pictures (the icons of the standard types); the date's, the string's and
    // the enumerations' are the calendar's, the letter's and the colour spots above.
    KX_ENTRY("types\\list", kx_sys_types_list, 1), KX_ENTRY("types\\ksokoban", kx_sys_types_ksokoban, 1),
    KX_ENTRY("types\\colors", kx_sys_colors, 1), KX_ENTRY("types\\ok", kx_sys_types_ok, 1),
    KX_ENTRY("types\\metric", kx_sys_types_metric, 1),
    KX_ENTRY("types\\package_system", kx_sys_types_package_system, 1),
    KX_ENTRY("types\\unit_count", kx_sys_types_unit_count, 1), KX_ENTRY("types\\network", kx_sys_types_network, 1),
    KX_ENTRY("types\\vector_active_right", kx_sys_types_vector_active_right, 1),
    KX_ENTRY("types\\font", kx_sys_font, 1), KX_ENTRY("types\\date", kx_sys_date, 1),
    KX_ENTRY("types\\kalarm", kx_sys_types_kalarm, 1), KX_ENTRY("types\\karm", kx_sys_types_karm, 1),
    KX_ENTRY("types\\kruler", kx_sys_types_kruler, 1), KX_ENTRY("types\\NUMBERS 41", kx_sys_types_numbers_41, 1),
    KX_ENTRY("types\\classes", kx_sys_types_classes, 1), KX_ENTRY("types\\fonts", kx_sys_types_fonts, 1),
    KX_ENTRY("types\\kthememgr", kx_sys_types_kthememgr, 1),
    KX_ENTRY("types\\nfs_unmount", kx_sys_types_nfs_unmount, 1), KX_ENTRY("types\\clock", kx_sys_types_clock, 1),
    KX_ENTRY("types\\create_class", kx_sys_types_create_class, 1),
    KX_ENTRY("types\\create_child_class", kx_sys_types_create_child_class, 1),
    KX_ENTRY("types\\bookmark", kx_sys_types_bookmark, 1),
    // Adding and removing an item of a list.
    KX_ENTRY("add", kx_sys_add, 1), KX_ENTRY("delete", kx_sys_delete, 1),
    // Moving an item of a list up and down.
    KX_ENTRY("up", kx_sys_up, 1), KX_ENTRY("down", kx_sys_down, 1),
    // The report button's.
    KX_ENTRY("printer", kx_sys_printer, 1),
    // The data tree's labels and object lists, and the kinds of map element templates.
    KX_ENTRY("caption", kx_sys_caption, 1), KX_ENTRY("scroll", kx_sys_scroll, 1),
    KX_ENTRY("image", kx_sys_image, 1), KX_ENTRY("attribute", kx_sys_attribute, 1),
    // The visual property editor's (its image picture is the one above).
    KX_ENTRY("visualeditor", kx_sys_visualeditor, 1), KX_ENTRY("sides", kx_sys_sides, 4),
    KX_ENTRY("line_style", kx_sys_line_style, 1), KX_ENTRY("line_styles", kx_sys_line_styles, 7),
    KX_ENTRY("line_width", kx_sys_line_width, 1), KX_ENTRY("line_widths", kx_sys_line_widths, 6),
    KX_ENTRY("transparent", kx_sys_transparent, 2), KX_ENTRY("font", kx_sys_font, 1),
    KX_ENTRY("text_align", kx_sys_text_align, 6), KX_ENTRY("text_clip", kx_sys_text_clip, 3),
    KX_ENTRY("image_style", kx_sys_image_style, 3),
    // The object map's (its kind, the placing grid, a report field, the layout's file and state actions,
    // the background's clearing); "arrows\\reference" lies in the folder "arrows".
    KX_ENTRY("ksirtet", kx_sys_ksirtet, 1), KX_ENTRY("configure", kx_sys_configure, 1),
    KX_ENTRY("rep_field", kx_sys_rep_field, 1), KX_ENTRY("filesave", kx_sys_filesave, 1),
    KX_ENTRY("fileopen", kx_sys_fileopen, 1), KX_ENTRY("eraser", kx_sys_eraser, 1),
    KX_ENTRY("arrows\\reference", kx_sys_arrows_reference, 1),
    // The arrows moving an item and the image field's camera not connected.
    KX_ENTRY("arrows\\up", kx_sys_arrows_up, 1), KX_ENTRY("arrows\\down", kx_sys_arrows_down, 1),
    KX_ENTRY("camera_unmount", kx_sys_camera_unmount, 1),
    // The form screenshot's.
    KX_ENTRY("photo", kx_sys_photo, 1),
    // The image dialog's folder and the marks of its import and export; the designer's desktops.
    KX_ENTRY("folder", kx_sys_folder, 1), KX_ENTRY("idea", kx_sys_idea, 1), KX_ENTRY("place", kx_sys_place, 1),
    KX_ENTRY("desktops", kx_sys_desktops, 1),
    // The calendar's field and year arrows, the reference to follow.
    KX_ENTRY("date", kx_sys_date, 1), KX_ENTRY("left_fast", kx_sys_left_fast, 1),
    KX_ENTRY("right_fast", kx_sys_right_fast, 1), KX_ENTRY("ref16", kx_sys_ref16, 1),
    // The designer's run and editing modes.
    KX_ENTRY("execution", kx_sys_execution, 1), KX_ENTRY("construct", kx_sys_construct, 1),
    // The calculator's and the window list's toolbar tools; "form" is the base of the form tools' layered
    // pictures ("form::::classes", "form::::new", ...).
    KX_ENTRY("calc", kx_sys_calc, 1), KX_ENTRY("forms", kx_sys_forms, 1), KX_ENTRY("form", kx_sys_forms, 1),
    // A warning mark (the import dialog's conflicts, among others).
    KX_ENTRY("warning", kx_sys_warning, 1),
    // The transaction list's tool ("scroll:special_field") and the desktop list's user desktops.
    KX_ENTRY("special_field", kx_sys_field_mark, 1),
    // Applying (the form buttons' «Применить»: a button keeps its caption's width and gives the picture
    // what is left) and a filter (the transaction list's tools).
    KX_ENTRY("apply", kx_sys_apply, 1), KX_ENTRY("filter", kx_sys_filter, 1),
    // The lists and page tabs ("list:new", the report's tabs) and a table without a class (the import
    // dialog's tree); the database with its arrows (the import and export dialogs' "base::::down2" and
    // "base::::up2"); the metaschemes' tool.
    KX_ENTRY("list", kx_sys_list, 1), KX_ENTRY("grid", kx_sys_grid, 1), KX_ENTRY("base", kx_sys_base, 1),
    KX_ENTRY("down2", kx_sys_down2, 1), KX_ENTRY("up2", kx_sys_up2, 1), KX_ENTRY("colors", kx_sys_colors, 1),
    // The comparison of form histories (the synchronisation of form configurations): the same, older, not
    // comparable.
    KX_ENTRY("equal", kx_sys_equal, 1), KX_ENTRY("down2_red", kx_sys_down2_red, 1),
    KX_ENTRY("question2", kx_sys_question2, 1),
    // An object: the main pages' tabs («Основные»), a data source of one object, the data analysis.
    KX_ENTRY("object", kx_sys_object, 1),
    // A list of items (the design menu editor's page and submenus, the relation dialogs' sortings), a move
    // into a submenu, the editing chain.
    KX_ENTRY("list2", kx_sys_list2, 1), KX_ENTRY("move_right", kx_sys_move_right, 1),
    KX_ENTRY("internal_ref", kx_sys_internal_ref, 1),
    // Confirming and cancelling (the form buttons «Ок» and «Отмена», the lists' deleting), a width
    // property, a report page's panels (title, footer, main panel) and an entity's properties.
    KX_ENTRY("ok", kx_sys_ok, 1), KX_ENTRY("cancel", kx_sys_cancel, 1), KX_ENTRY("prop_width", kx_sys_prop_width, 1),
    KX_ENTRY("print_panels", kx_sys_print_panels, 3), KX_ENTRY("field_props", kx_sys_field_props, 1),
    // The property grids' "show" properties and their font's bold, italic and shadow.
    KX_ENTRY("xeyes", kx_sys_xeyes, 1), KX_ENTRY("format-text-bold", kx_sys_format_text_bold, 1),
    KX_ENTRY("format-text-italic", kx_sys_format_text_italic, 1), KX_ENTRY("shadow", kx_sys_shadow, 1),
    // The property grids' position and size properties, a font's size and underline, a look («Оформление»).
    KX_ENTRY("prop_left", kx_sys_prop_left, 1), KX_ENTRY("prop_top", kx_sys_prop_top, 1),
    KX_ENTRY("prop_height", kx_sys_prop_height, 1), KX_ENTRY("prop_font_size", kx_sys_prop_font_size, 1),
    KX_ENTRY("format-text-underline", kx_sys_format_text_underline, 1), KX_ENTRY("role", kx_sys_role, 1),
    // A panel (the report page's decoration panel, "panel:classes"), the dialogs' pages of properties,
    // printing, saving and opening (the last three the report button's and the file actions' pictures).
    KX_ENTRY("panel", kx_sys_panel, 1), KX_ENTRY("props", kx_sys_props, 1), KX_ENTRY("print", kx_sys_printer, 1),
    KX_ENTRY("save", kx_sys_filesave, 1), KX_ENTRY("open", kx_sys_fileopen, 1),
    // An entity's main socket and a route's source; a step redone and a form exported ("form::::arrows\\place").
    KX_ENTRY("move_left", kx_sys_move_left, 1), KX_ENTRY("arrows\\place", kx_sys_arrows_place, 1),
    // A data source (the data tree's and the design dialogs' data sources) and a value type (the types that
    // are not classes).
    KX_ENTRY("ds", kx_sys_ds, 1), KX_ENTRY("unit", kx_sys_unit, 1),
    // Global, local and reference variables; a direct and a back relation; an attribute's merging and
    // raising; a form overridden by one of its own ("form:update").
    KX_ENTRY("globalvar", kx_sys_globalvar, 1), KX_ENTRY("localvar", kx_sys_localvar, 1),
    KX_ENTRY("refvar", kx_sys_refvar, 1), KX_ENTRY("directref", kx_sys_directref, 1),
    KX_ENTRY("backref", kx_sys_backref, 1), KX_ENTRY("attr-merge", kx_sys_attr_merge, 1),
    KX_ENTRY("attr-raise", kx_sys_attr_raise, 1), KX_ENTRY("update", kx_sys_update, 1),
    // An attribute's structure (single, array, list: the attribute dialogs, the multi-field column, the data
    // sources' elements); its frames are chosen by "#n".
    KX_ENTRY("attr_store_mode", kx_sys_attr_store_mode, 3),
    // A notice (the scenario notifier), a push button (the action buttons, "button:combo_down" with the drop
    // arrow of the built-in pictures) and a class placed as a button or as a panel.
    KX_ENTRY("bell", kx_sys_bell, 1), KX_ENTRY("button", kx_sys_button, 1),
    KX_ENTRY("combo_down", kx_res_ctl_combo_down, 1), KX_ENTRY("classbutton", kx_sys_classbutton, 1),
    KX_ENTRY("classpanel", kx_sys_panel, 1),
    // An embedding and a constant (the value sources, a constant's entity).
    KX_ENTRY("connect_interface", kx_sys_connect_interface, 1), KX_ENTRY("const", kx_sys_const, 1),
    // Making a class, a child class (of one parent, of two by a transfer relation), a grouping source, an
    // embedding and the relations (accordance and chain, unitary, transfer, enumerated, any).
    KX_ENTRY("create_class", kx_sys_types_create_class, 1),
    KX_ENTRY("create_child_class", kx_sys_types_create_child_class, 1),
    KX_ENTRY("create_slave_class", kx_sys_create_slave_class, 1),
    KX_ENTRY("create_2parent", kx_sys_create_2parent, 1), KX_ENTRY("create_grouping", kx_sys_create_grouping, 1),
    KX_ENTRY("create_interface", kx_sys_create_interface, 1),
    KX_ENTRY("create_peer_to_peer", kx_sys_create_peer_to_peer, 1), KX_ENTRY("create_ref1", kx_sys_create_ref1, 1),
    KX_ENTRY("create_ref2", kx_sys_create_ref2, 1), KX_ENTRY("create_ref3", kx_sys_create_ref3, 1),
    KX_ENTRY("create_relation", kx_sys_create_relation, 1),
    // Alignments of a text (the property grids' orientation, the Gantt label's place).
    KX_ENTRY("format-up-left", kx_sys_format_up_left, 1), KX_ENTRY("format-up-center", kx_sys_format_up_center, 1),
    KX_ENTRY("format-up-right", kx_sys_format_up_right, 1), KX_ENTRY("format-left", kx_sys_format_left, 1),
    KX_ENTRY("format-center", kx_sys_format_center, 1), KX_ENTRY("format-right", kx_sys_format_right, 1),
    KX_ENTRY("format-down-left", kx_sys_format_down_left, 1),
    KX_ENTRY("format-down-center", kx_sys_format_down_center, 1),
    KX_ENTRY("format-down-right", kx_sys_format_down_right, 1),
    // Functionals: a function in general and the operations of the standard ones.
    KX_ENTRY("function", kx_sys_function, 1), KX_ENTRY("func_add", kx_sys_func_add, 1),
    KX_ENTRY("func_mult", kx_sys_func_mult, 1), KX_ENTRY("func_div", kx_sys_func_div, 1),
    KX_ENTRY("func_equal", kx_sys_func_equal, 1), KX_ENTRY("func_compare", kx_sys_func_compare, 1),
    KX_ENTRY("func_case", kx_sys_func_case, 1), KX_ENTRY("func_totalize", kx_sys_func_totalize, 1),
    KX_ENTRY("func_analytic_add", kx_sys_func_analytic_add, 1),
    KX_ENTRY("func_analytic_equal", kx_sys_func_analytic_equal, 1),
    // Hiding zeros, a link (outgoing connections, a sequence), a line break and its cancelling, a
    // multiplication, a report field of digits.
    KX_ENTRY("hide_zero", kx_sys_hide_zero, 1), KX_ENTRY("link1", kx_sys_link1, 1),
    KX_ENTRY("newline", kx_sys_newline, 1), KX_ENTRY("newline_off", kx_sys_newline_off, 1),
    KX_ENTRY("op_mul", kx_sys_op_mul, 1), KX_ENTRY("rep_digit_field", kx_sys_rep_digit_field, 1),
    // A tree (the tree parts and the Gantt tree), zooming in and out ("view:::::tree_plus"), the deleted
    // objects, a shortcut (the action list's column).
    KX_ENTRY("tree", kx_sys_tree, 1), KX_ENTRY("tree_plus", kx_sys_tree_plus, 1),
    KX_ENTRY("tree_minus", kx_sys_tree_minus, 1), KX_ENTRY("trash", kx_sys_trash, 1),
    KX_ENTRY("unit_corner", kx_sys_unit_corner, 1),
    // A Gantt band, a relation's direction (to the left, to the right), the arrows of a function's direction
    // and of an embedding's source.
    KX_ENTRY("vector_active", kx_sys_vector_active, 1), KX_ENTRY("vector_active_left", kx_sys_vector_active_left, 1),
    KX_ENTRY("vector_active_right", kx_sys_types_vector_active_right, 1),
    KX_ENTRY("arrows\\move_right", kx_sys_move_right, 1), KX_ENTRY("arrows\\move_left", kx_sys_move_left, 1),
    // The visual properties (the visual property editor's palette), a label («Создать метку»), the report
    // class tree's classes (the standard class's picture) and attributes, a character (a special symbol, a
    // function's parameters) and the information mark (the import dialog's notices).
    KX_ENTRY("design", kx_sys_visualeditor, 1), KX_ENTRY("text", kx_sys_caption, 1),
    KX_ENTRY("class", kx_sys_types_form_obj, 1), KX_ENTRY("attr", kx_sys_attribute, 1),
    KX_ENTRY("metric", kx_sys_types_metric, 1), KX_ENTRY("info", kx_res_info, 1)};
#undef KX_ENTRY

// Pictures that earlier versions of the program wrote into the "sys" store, by the MD5 their image cells
// carry of their data. A stored picture with one of these digests was never replaced by a user, so it
// gives way to the current built-in picture of its name.
struct TEarlierBuiltin {
  const char* name;
  const char* digest;
};
const TEarlierBuiltin kEarlierSysDefaults[] = {
    // One frame, the ticked box only: every check cell drew ticked.
    {"checkbox", "E66723F61FCE0C39177BDB545FA572BE"},
};

// The data digest an image cell carries (payload: "kxi" 0, version, 26-byte description, MD5); false
// for a cell too short to hold one or of another kind.
bool ImageCellDigest(const TCell* cell, TMD5Digest& digest) {
  if (GetCellType(cell) != CELL_IMAGE || GetCellDataSize(cell) < kImageHeaderSize) return false;
  const uint8_t* p = GetCellData(cell);
  if (std::memcmp(p + kImageMagicAt, "kxi", 4) != 0) return false;
  std::memcpy(digest.data(), p + kImageMD5At, digest.size());
  return true;
}

bool IsEarlierBuiltin(std::string_view name, const TCell* stored) {
  TMD5Digest digest{};
  if (!ImageCellDigest(stored, digest)) return false;
  const std::string hex = DigestToHex(digest);
  for (const TEarlierBuiltin& e : kEarlierSysDefaults)
    if (name == e.name && hex == e.digest) return true;
  return false;
}

const TSysLog& ControlsLog() {
  static const TSysLog log("KxControls");
  return log;
}

}  // namespace

void RegisterControls() {
  InitSkins();
  RegisterDialogs();
  for (const auto& e : kBuiltin) {
    platform::RegisterBuiltinImage(e.name, e.begin, e.end);
    SetBuiltinImageFrames(e.name, e.frames);
  }
  TKxImageMan* man = nullptr;
  try {
    man = &ImageMan();
  } catch (const EKxImage&) {
    return;  // images not started: the store is registered by a later call
  }
  if (!man->StoreAt(1))
    man->RegisterStore(std::make_unique<TImageResStore>(std::string("Встроенные системные иконы"_cp), "KxIMAGE", "res"),
                       1);
}

void InstallDefaultSysImages() {
  TImageCustomStore* sys = nullptr;
  try {
    sys = ImageMan().StoreAt(2);
  } catch (const Exception& e) {
    ControlsLog().Write(e.Message);
  }
  if (!sys) return;
  for (const auto& e : kSysDefaults) {
    try {
      // Missing (on the first start) or damaged: written below.
      TCellPtr present;
      try {
        present.reset(FindStoreImage(*sys, e.name));
      } catch (const EKxImage&) {
      }
      // A picture of the user's own stays; one an earlier version installed is brought up to date.
      if (present && !IsEarlierBuiltin(e.name, present.get())) continue;
      TCellPtr cell(PngToImageCell(e.begin, size_t(e.end - e.begin), e.frames));
      if (present && CellsEqual(present.get(), cell.get())) continue;
      sys->WriteImage(cell.get(), e.name);
    } catch (const Exception& ex) {
      ControlsLog().Write(ex.Message);
    }
  }
}

bool HasDefaultSysImage(std::string_view name) {
  for (const auto& e : kSysDefaults)
    if (name == e.name) return true;
  return false;
}

void DoneControls() {
  DoneDockMan();
  DoneSizeEditors();
  DoneCaptionEditor();
  DoneFormManager();
  DoneSkins();
}

}  // namespace kx
