// A module's resources as plain data: dialog templates with their initialisation data,
// icons, menus and the version information. The program describes them in res/ and hands
// them to the framework once; dialogs and LoadIcon find them by id.
#pragma once

#include "platform/framework/afx.h"

#include <cstddef>
#include <cstdint>

// ---- Window and control styles, with their classic values -----------------------------
// On Windows these are the system's own.
#ifndef _WIN32
#define WS_POPUP 0x80000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_EX_APPWINDOW 0x00040000u

#define DS_SETFONT 0x0040u
#define DS_MODALFRAME 0x0080u
#define DS_CENTER 0x0800u

#define BS_PUSHBUTTON 0x0000u
#define BS_DEFPUSHBUTTON 0x0001u
#define BS_GROUPBOX 0x0007u
#define BS_TYPEMASK 0x000Fu

#define ES_MULTILINE 0x0004u
#define ES_AUTOVSCROLL 0x0040u
#define ES_AUTOHSCROLL 0x0080u
#define ES_READONLY 0x0800u
#define ES_WANTRETURN 0x1000u

#define CBS_SIMPLE 0x0001u
#define CBS_DROPDOWN 0x0002u
#define CBS_DROPDOWNLIST 0x0003u
#define CBS_TYPEMASK 0x0003u
#define CBS_AUTOHSCROLL 0x0040u
#define CBS_SORT 0x0100u

#define FW_DONTCARE 0
#define DEFAULT_CHARSET 1
#endif

// ---- Dialog templates ----------------------------------------------------------------------
// The predefined window classes a template's control can be of.
enum class AfxControlClass { Button, Edit, Static, ComboBox };

struct AfxDialogItem {
    int id; // -1 for a control that is never addressed
    AfxControlClass control_class;
    const char *text;   // nullptr: none
    short x, y, cx, cy; // dialog units; a combo box's height includes its drop-down
    DWORD style;
    DWORD ex_style;
};

// An item that a list control receives when the dialog initialises, in the order given.
struct AfxDialogInitItem {
    int id;
    const char *text;
};

struct AfxDialogTemplate {
    UINT id;
    const char *caption;
    short x, y, cx, cy; // dialog units
    DWORD style;
    DWORD ex_style;
    const char *font_face;
    int point_size;
    int weight;
    bool italic;
    int charset;
    const AfxDialogItem *items; // template order, which is also the tab order
    size_t item_count;
    const AfxDialogInitItem *init_items;
    size_t init_item_count;
};

// ---- Icons, menus, version information -----------------------------------------------------
struct AfxIconResource {
    UINT id;
    int width, height;
    const uint32_t *argb; // width * height pixels, rows from the top, 0xAARRGGBB, not premultiplied
};

struct AfxMenuItem {
    const char *text;
    UINT command;                   // 0 for a pop-up
    const AfxMenuItem *popup_items; // the pop-up's items, or nullptr
    size_t popup_item_count;
};

struct AfxMenuResource {
    UINT id;
    const AfxMenuItem *items;
    size_t item_count;
};

#ifndef _WIN32
#define VOS__WINDOWS32 0x00000004u
#define VFT_APP 0x00000001u
#define VFT2_UNKNOWN 0x00000000u
#endif
#ifndef VS_FF_NONE
#define VS_FF_NONE 0x0u
#endif

struct AfxVersionString {
    const char *key;
    const char *value;
};

struct AfxVersionInfo {
    WORD file_version[4];
    WORD product_version[4];
    DWORD file_flags_mask;
    DWORD file_flags;
    DWORD file_os;
    DWORD file_type;
    DWORD file_subtype;
    const char *string_block_key; // language and code page, as eight hex digits
    const AfxVersionString *strings;
    size_t string_count;
    WORD translation_language;
    WORD translation_code_page;
};

struct AfxModuleResources {
    const AfxDialogTemplate *const *dialogs;
    size_t dialog_count;
    const AfxIconResource *const *icons;
    size_t icon_count;
    const AfxMenuResource *const *menus;
    size_t menu_count;
    const AfxVersionInfo *version;
};

// Makes a module's resources known to the framework. Returns true, so that a static
// initialiser in the module can register them before anything looks one up.
bool AfxRegisterResources(const AfxModuleResources *resources);

const AfxDialogTemplate *AfxFindDialogTemplate(UINT id);
const AfxIconResource *AfxFindIcon(UINT id);
const AfxMenuResource *AfxFindMenu(UINT id);
const AfxVersionInfo *AfxFindVersionInfo();
// The value of one entry of the version information's string block, or nullptr.
const char *AfxFindVersionString(const char *key);
