// CZorvCmd: the "ui" object ("QV_LuaBaseUI"), through which menu scripts command the menu library: make,
// find and destroy menus, drive the focus stack and the dialog stack, read and set the screen geometry,
// the safe border and the colour substitutions, control the pointer and the input switch, get times and
// random numbers, ask localisation and platform questions, manage floating parts and print the stacks.
//
// The methods are thin: each reads its arguments, calls one operation of the menu system or of a
// neighbouring service and pushes the result. The object keeps no state but the menu system it serves;
// the menu system makes it at set-up and deletes it at shut-down.
//
// Threads: under the menus' Lua state lock, on the thread that runs the menu passes.
#pragma once

#include <cstdint>

#include "engine/scripting/binding/qv_LuaClass.h"

class CZorv;
class CZorvMenu;
class CZorvMenuStack;

class CZorvCmd : public QV::CLuaClass<CZorvCmd> {
public:
    static constexpr const char* kLuaClassName = "QV_LuaBaseUI";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvCmd> kLuaMethods[];
    static constexpr int kRowCount = 125;
    // The font control-colour table's records.
    static constexpr std::uint32_t kFontControlColours = 32;

    explicit CZorvCmd(CZorv* system) : m_system(system) {}

    CZorv* GetSystem() const { return m_system; }

    // The packed colour 0xAARRGGBB of four float components, each min(c, 1) x 255 truncated.
    static std::uint32_t PackColour(const float rgba[4]);

    int create_menu(IStack& stack);
    int create_anonymous_menu(IStack& stack);
    int destroy_menu(IStack& stack);
    int destroy_menu_wild(IStack& stack);
    int push(IStack& stack);
    int pop(IStack& stack);
    int pop_to(IStack& stack);
    int pop_hidden(IStack& stack);
    int pop_menu(IStack& stack);
    int push_menu(IStack& stack);
    int pop_all(IStack& stack);
    int pre_pop(IStack& stack);
    int show_dialog(IStack& stack);
    int enable_focus_while_popping(IStack& stack);
    int bring_menu_to_top(IStack& stack);
    int send_menu_to_bottom(IStack& stack);
    int get_menu_at(IStack& stack);
    int get_focus_menu(IStack& stack);
    int set_authored_resolution(IStack& stack);
    int set_autoscale(IStack& stack);
    int is_autoscale(IStack& stack);
    int set_verticle_scale_clamp(IStack& stack);
    int get_screen_centre_x(IStack& stack);
    int get_screen_centre_y(IStack& stack);
    int get_screen_width(IStack& stack);
    int get_screen_height(IStack& stack);
    int get_screen_size(IStack& stack);
    int get_di_visible_centre_x(IStack& stack);
    int get_di_visible_centre_y(IStack& stack);
    int get_di_visible_width(IStack& stack);
    int get_di_visible_height(IStack& stack);
    int get_di_visible_size(IStack& stack);
    int get_visible_width(IStack& stack);
    int get_visible_height(IStack& stack);
    int get_visible_size(IStack& stack);
    int get_is_fullscreen(IStack& stack);
    int check_tooltips(IStack& stack);
    int set_screen_origin(IStack& stack);
    int get_screen_origin(IStack& stack);
    int refresh(IStack& stack);
    int refresh_input(IStack& stack);
    int refresh_mouse(IStack& stack);
    int purge(IStack& stack);
    int reset(IStack& stack);
    int get_time(IStack& stack);
    int get_time_MS(IStack& stack);
    int get_frame_time(IStack& stack);
    int get_frame_time_MS(IStack& stack);
    int get_time_since_start(IStack& stack);
    int add_font(IStack& stack);
    int create_pointer(IStack& stack);
    int set_pointer_screen(IStack& stack);
    int get_pointer(IStack& stack);
    int set_pointer(IStack& stack);
    int hide_pointer(IStack& stack);
    int show_pointer(IStack& stack);
    int kill_os_pointer(IStack& stack);
    int set_primary_screen(IStack& stack);
    int initialise_stacks(IStack& stack);
    int get_stack(IStack& stack);
    int get_dialog_stack(IStack& stack);
    int set_focus_stack(IStack& stack);
    int get_focus_stack(IStack& stack);
    int sd(IStack& stack);
    int dump(IStack& stack);
    int show_guide(IStack& stack);
    int hide_guide(IStack& stack);
    int stacks(IStack& stack);
    int is_X360_version(IStack& stack);
    int is_NDS_version(IStack& stack);
    int is_PC_version(IStack& stack);
    int is_PS3_version(IStack& stack);
    int is_PS4_version(IStack& stack);
    int is_IPAD_version(IStack& stack);
    int is_IPHONE_version(IStack& stack);
    int is_ANDROID_version(IStack& stack);
    int is_XBOX_ONE_version(IStack& stack);
    int platform_string(IStack& stack);
    int virtual_platform_string(IStack& stack);
    int get_locale(IStack& stack);
    int get_current_language(IStack& stack);
    int is_debug(IStack& stack);
    int get_controller_type(IStack& stack);
    int get_controller_attached(IStack& stack);
    int is_controller_type_connected(IStack& stack);
    int root_load(IStack& stack);
    int get_localised_string(IStack& stack);
    int replace_controls_in_string(IStack& stack);
    int get_control_specific_string(IStack& stack);
    int does_tag_exist(IStack& stack);
    int random(IStack& stack);
    int pix_event_begin(IStack& stack);
    int pix_event_end(IStack& stack);
    int refresh_image(IStack& stack);
    int test(IStack& stack);
    int dummy(IStack& stack);
    int dumpGFX(IStack& stack);
    int add_floating_part(IStack& stack);
    int remove_floating_part(IStack& stack);
    int bring_floating_part_to_front(IStack& stack);
    int send_floating_part_to_back(IStack& stack);
    int get_source_line(IStack& stack);
    int get_menu(IStack& stack);
    int info(IStack& stack);
    int set_substitute_colour(IStack& stack);
    int get_substitute_colour(IStack& stack);
    int set_safe_border(IStack& stack);
    int set_safe_top(IStack& stack);
    int set_safe_left(IStack& stack);
    int set_safe_right(IStack& stack);
    int set_safe_bottom(IStack& stack);
    int get_safe_border(IStack& stack);
    int get_safe_border_pixels(IStack& stack);
    int get_min_safe_horizontal_border(IStack& stack);
    int set_fontcontrol_colour(IStack& stack);
    int show_cursor(IStack& stack);
    int hide_cursor(IStack& stack);
    int enable_input(IStack& stack);
    int is_input_enabled(IStack& stack);
private:
    // create_menu and create_anonymous_menu: the menu, read from (module, table) on the call's stack.
    CZorvMenu* MakeMenu(IStack& stack, bool registered);
    // The whole call handed to the focus stack's script method of the row; nothing without a focus stack.
    int ForwardToFocusStack(IStack& stack, int (CZorvMenuStack::*method)(IStack&));
    bool IsPlatform(const char* name) const;

    CZorv* m_system;  // not owned
};
