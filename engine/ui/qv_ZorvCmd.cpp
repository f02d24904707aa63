/*
 * Carries out the script commands of the menu system: a name table binds script names to CZorvCmd
 * methods, which turn script arguments into calls on the shared CZorv object behind m_system, or
 * on services such as the screen layouts, input records, fonts and string table. Arguments are
 * read in order from the IStack, results are pushed back on it, and the int a method returns is
 * the number of results the script receives. Commands that use the focus stack look it up afresh
 * on each call and test it for null, so a script may change it between two commands. Scripts count
 * screens and stacks from 1, the engine from 0, and the methods convert between the two.
 */
#include "engine/ui/qv_ZorvCmd.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

#include "engine/graphics/data/font/qv_Font.h"
#include "engine/input/qv_InputDevice.h"
#include "engine/input/qv_InputTable.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/text/qv_StringConvert.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/parts/qv_ZorvMIPBase.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"
#include "engine/ui/qv_Zorv.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"
#include "engine/ui/services/qv_ZorvFont.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"
#include "engine/ui/qv_ZorvInput.h"
#include "engine/ui/qv_ZorvMenu.h"
#include "engine/ui/qv_ZorvMenuItem.h"
#include "engine/ui/qv_ZorvMenuStack.h"
#include "engine/ui/qv_ZorvMenus.h"
#include "engine/ui/services/qv_ZorvScreenLayout.h"
#include "engine/ui/qv_ZorvScriptStack.h"

// The strings are the names scripts call, so changing one breaks the scripts that use it, odd
// spellings included. Two names may share a method: the get_authored_ entries point at the
// get_screen_ methods, and "stack" is a second name for get_stack. The pair of null pointers marks
// the end of the table and has to stay last.
const QV::LuaClassMethod<CZorvCmd> CZorvCmd::kLuaMethods[] = {
    {"create_menu", &CZorvCmd::create_menu},
    {"create_anonymous_menu", &CZorvCmd::create_anonymous_menu},
    {"destroy_menu", &CZorvCmd::destroy_menu},
    {"destroy_menu_wild", &CZorvCmd::destroy_menu_wild},
    {"push", &CZorvCmd::push},
    {"pop", &CZorvCmd::pop},
    {"pop_to", &CZorvCmd::pop_to},
    {"pop_hidden", &CZorvCmd::pop_hidden},
    {"pop_menu", &CZorvCmd::pop_menu},
    {"push_menu", &CZorvCmd::push_menu},
    {"pop_all", &CZorvCmd::pop_all},
    {"pre_pop", &CZorvCmd::pre_pop},
    {"show_dialog", &CZorvCmd::show_dialog},
    {"enable_focus_while_popping", &CZorvCmd::enable_focus_while_popping},
    {"bring_menu_to_top", &CZorvCmd::bring_menu_to_top},
    {"send_menu_to_bottom", &CZorvCmd::send_menu_to_bottom},
    {"get_menu_at", &CZorvCmd::get_menu_at},
    {"get_focus_menu", &CZorvCmd::get_focus_menu},
    {"set_authored_resolution", &CZorvCmd::set_authored_resolution},
    {"set_autoscale", &CZorvCmd::set_autoscale},
    {"is_autoscale", &CZorvCmd::is_autoscale},
    {"set_verticle_scale_clamp", &CZorvCmd::set_verticle_scale_clamp},
    {"get_screen_centre_x", &CZorvCmd::get_screen_centre_x},
    {"get_screen_centre_y", &CZorvCmd::get_screen_centre_y},
    {"get_screen_width", &CZorvCmd::get_screen_width},
    {"get_screen_height", &CZorvCmd::get_screen_height},
    {"get_screen_size", &CZorvCmd::get_screen_size},
    {"get_authored_centre_x", &CZorvCmd::get_screen_centre_x},
    {"get_authored_centre_y", &CZorvCmd::get_screen_centre_y},
    {"get_authored_width", &CZorvCmd::get_screen_width},
    {"get_authored_height", &CZorvCmd::get_screen_height},
    {"get_authored_size", &CZorvCmd::get_screen_size},
    {"get_di_visible_centre_x", &CZorvCmd::get_di_visible_centre_x},
    {"get_di_visible_centre_y", &CZorvCmd::get_di_visible_centre_y},
    {"get_di_visible_width", &CZorvCmd::get_di_visible_width},
    {"get_di_visible_height", &CZorvCmd::get_di_visible_height},
    {"get_di_visible_size", &CZorvCmd::get_di_visible_size},
    {"get_visible_width", &CZorvCmd::get_visible_width},
    {"get_visible_height", &CZorvCmd::get_visible_height},
    {"get_visible_size", &CZorvCmd::get_visible_size},
    {"get_is_fullscreen", &CZorvCmd::get_is_fullscreen},
    {"check_tooltips", &CZorvCmd::check_tooltips},
    {"set_screen_origin", &CZorvCmd::set_screen_origin},
    {"get_screen_origin", &CZorvCmd::get_screen_origin},
    {"refresh", &CZorvCmd::refresh},
    {"refresh_input", &CZorvCmd::refresh_input},
    {"refresh_mouse", &CZorvCmd::refresh_mouse},
    {"purge", &CZorvCmd::purge},
    {"reset", &CZorvCmd::reset},
    {"get_time", &CZorvCmd::get_time},
    {"get_time_MS", &CZorvCmd::get_time_MS},
    {"get_frame_time", &CZorvCmd::get_frame_time},
    {"get_frame_time_MS", &CZorvCmd::get_frame_time_MS},
    {"get_time_since_start", &CZorvCmd::get_time_since_start},
    {"add_font", &CZorvCmd::add_font},
    {"create_pointer", &CZorvCmd::create_pointer},
    {"set_pointer_screen", &CZorvCmd::set_pointer_screen},
    {"get_pointer", &CZorvCmd::get_pointer},
    {"set_pointer", &CZorvCmd::set_pointer},
    {"hide_pointer", &CZorvCmd::hide_pointer},
    {"show_pointer", &CZorvCmd::show_pointer},
    {"kill_os_pointer", &CZorvCmd::kill_os_pointer},
    {"set_primary_screen", &CZorvCmd::set_primary_screen},
    {"initialise_stacks", &CZorvCmd::initialise_stacks},
    {"get_stack", &CZorvCmd::get_stack},
    {"get_dialog_stack", &CZorvCmd::get_dialog_stack},
    {"set_focus_stack", &CZorvCmd::set_focus_stack},
    {"get_focus_stack", &CZorvCmd::get_focus_stack},
    {"sd", &CZorvCmd::sd},
    {"dump", &CZorvCmd::dump},
    {"show_guide", &CZorvCmd::show_guide},
    {"hide_guide", &CZorvCmd::hide_guide},
    {"stacks", &CZorvCmd::stacks},
    {"stack", &CZorvCmd::get_stack},
    {"is_X360_version", &CZorvCmd::is_X360_version},
    {"is_NDS_version", &CZorvCmd::is_NDS_version},
    {"is_PC_version", &CZorvCmd::is_PC_version},
    {"is_PS3_version", &CZorvCmd::is_PS3_version},
    {"is_PS4_version", &CZorvCmd::is_PS4_version},
    {"is_IPAD_version", &CZorvCmd::is_IPAD_version},
    {"is_IPHONE_version", &CZorvCmd::is_IPHONE_version},
    {"is_ANDROID_version", &CZorvCmd::is_ANDROID_version},
    {"is_XBOX_ONE_version", &CZorvCmd::is_XBOX_ONE_version},
    {"platform_string", &CZorvCmd::platform_string},
    {"virtual_platform_string", &CZorvCmd::virtual_platform_string},
    {"get_locale", &CZorvCmd::get_locale},
    {"get_current_language", &CZorvCmd::get_current_language},
    {"is_debug", &CZorvCmd::is_debug},
    {"get_controller_type", &CZorvCmd::get_controller_type},
    {"get_controller_attached", &CZorvCmd::get_controller_attached},
    {"is_controller_type_connected", &CZorvCmd::is_controller_type_connected},
    {"root_load", &CZorvCmd::root_load},
    {"get_localised_string", &CZorvCmd::get_localised_string},
    {"replace_controls_in_string", &CZorvCmd::replace_controls_in_string},
    {"get_control_specific_string", &CZorvCmd::get_control_specific_string},
    {"does_tag_exist", &CZorvCmd::does_tag_exist},
    {"random", &CZorvCmd::random},
    {"pix_event_begin", &CZorvCmd::pix_event_begin},
    {"pix_event_end", &CZorvCmd::pix_event_end},
    {"refresh_image", &CZorvCmd::refresh_image},
    {"test", &CZorvCmd::test},
    {"dummy", &CZorvCmd::dummy},
    {"dumpGFX", &CZorvCmd::dumpGFX},
    {"add_floating_part", &CZorvCmd::add_floating_part},
    {"remove_floating_part", &CZorvCmd::remove_floating_part},
    {"bring_floating_part_to_front", &CZorvCmd::bring_floating_part_to_front},
    {"send_floating_part_to_back", &CZorvCmd::send_floating_part_to_back},
    {"get_source_line", &CZorvCmd::get_source_line},
    {"get_menu", &CZorvCmd::get_menu},
    {"info", &CZorvCmd::info},
    {"set_substitute_colour", &CZorvCmd::set_substitute_colour},
    {"get_substitute_colour", &CZorvCmd::get_substitute_colour},
    {"set_safe_border", &CZorvCmd::set_safe_border},
    {"set_safe_top", &CZorvCmd::set_safe_top},
    {"set_safe_left", &CZorvCmd::set_safe_left},
    {"set_safe_right", &CZorvCmd::set_safe_right},
    {"set_safe_bottom", &CZorvCmd::set_safe_bottom},
    {"get_safe_border", &CZorvCmd::get_safe_border},
    {"get_safe_border_pixels", &CZorvCmd::get_safe_border_pixels},
    {"get_min_safe_horizontal_border", &CZorvCmd::get_min_safe_horizontal_border},
    {"set_fontcontrol_colour", &CZorvCmd::set_fontcontrol_colour},
    {"show_cursor", &CZorvCmd::show_cursor},
    {"hide_cursor", &CZorvCmd::hide_cursor},
    {"enable_input", &CZorvCmd::enable_input},
    {"is_input_enabled", &CZorvCmd::is_input_enabled},    {nullptr, nullptr},
};

namespace {

// The device kind get_controller_attached asks for.
constexpr std::uint32_t kQvAttachedControllerKind = 5;
// DeviceKindConnected looks at slots 0 to 15 of the input records.
constexpr int kQvDeviceSlots = 16;

// The cast is unchecked: a command may only be called with an IStack that really is a
// QV::CLuaStack. The menu, stack and part readers need the Lua type, while plain values are read
// through IStack itself.
QV::CLuaStack& Lua(IStack& stack) { return static_cast<QV::CLuaStack&>(stack); }

// Lets a script pass nil on purpose where a menu is expected. Only an explicit nil gives null
// here; an empty stack still goes to CZorvMenu::Read, as does any other value.
CZorvMenu* ReadMenuOrNil(IStack& stack) {
    if (stack.size() > 0 && stack.isNil(1)) {
        // Read is not called on this path, so the nil has to be removed by hand, or it would still
        // be in front of the arguments that follow.
        stack.popFront(1);
        return nullptr;
    }
    // Read needs the Lua form of the stack, hence the cast through Lua().
    return CZorvMenu::Read(Lua(stack));
}

// A text or a localised-text (wide) argument, narrowed.
std::string ReadTag(IStack& stack) {
    // The type is tested before anything is read, because the wide and the plain form need
    // different getters.
    if (stack.size() > 0 && stack.isWidestr(1)) {
        const char16_t* wide = nullptr;
        stack.get_widestr(wide);
        std::string narrow;
        // Keeps the low 8 bits of each 16-bit unit, so an ASCII tag comes through exactly: 0x0041
        // becomes 'A'. The loop stops at the terminating zero, and a null pointer gives an empty
        // string.
        for (const char16_t* c = wide; c && *c; ++c) narrow.push_back(static_cast<char>(*c));
        return narrow;
    }
    const char* text = nullptr;
    stack.get_qvText(text);
    // Null becomes an empty string, so callers test empty() and never handle a null pointer.
    // Returning a std::string also means the tag outlives a later clear of the stack.
    return text ? text : "";
}

// Works on a copy and changes ASCII a to z only, whatever the C locale: 'a' is 97, and 97 - 97 +
// 65 gives 65, 'A'. Digits, underscores and bytes outside that range stay as they are.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The safe border and colour substitution commands work on this layout only. The result can be
// null, so each caller tests it before use.
CZorvScreenLayout* Screen0() { return qv_ZorvLayouts_Get(0); }

}  // namespace

std::uint32_t CZorvCmd::PackColour(const float rgba[4]) {
    const auto byte = [](float c) { return static_cast<std::uint32_t>(std::min(c, 1.0f) * 255.0f) & 0xFFu; };
    return byte(rgba[3]) << 24 | byte(rgba[0]) << 16 | byte(rgba[1]) << 8 | byte(rgba[2]);
}

// ---- Menus ------------------------------------------------------------------------------------------------

CZorvMenu* CZorvCmd::MakeMenu(IStack& stack, bool registered) {
    // The module name is the first argument and the definition table the second, and they must be
    // read in that order. The name is copied so that it does not depend on the script's string
    // while the table is read and the definition runs.
    std::string module;
    {
        const char* text = nullptr;
        stack.get_qvText(text);
        module = text ? text : "";
    }
    // The table object is bound to the Lua stack first and then filled from the next argument.
    QV::CLuaTable table(Lua(stack));
    Lua(stack).get_CLuaTable(table);
    QV::CLua* context = m_system->GetMenuScriptContext();
    // Only registered menus are looked up by name. An anonymous menu is built anew on each call,
    // even when its table has a name field.
    if (registered) {
        // A table without a name skips the search, so a registered menu is then built as a new
        // one.
        const char* name = table["name"].Exists() ? table["name"].GetText() : nullptr;
        if (CZorvMenu* existing = name ? m_system->GetMenus().findMenu(name) : nullptr) {
            // Redefined in place: scripts and stacks that hold the menu keep it.
            existing->Unload();
            // Unload has to come first, so that the new definition is read into an emptied menu.
            // The pointer returned is the one already registered, so addMenu must not be called
            // for it again.
            existing->ReadDefinition(module.c_str(), &table);
            return existing;
        }
    }
    // Owned here until it is handed over: a definition error unwinds through this frame.
    auto menu = std::make_unique<CZorvMenu>(context, module.c_str(), &table, m_system);
    // From here the raw pointer has no owner in this frame, so nothing that can fail should be put
    // between the release and the hand-over just below.
    CZorvMenu* made = menu.release();
    // Exactly one of the two lists receives the new menu. A registered one can later be found by
    // findMenu, which is how a second create_menu with the same name reaches the redefinition
    // branch above.
    if (registered) {
        m_system->GetMenus().addMenu(made);
    } else {
        m_system->AddAnonymousMenu(made);
    }
    return made;
}

// The menu goes back to the script whether it was just built or redefined in place, so the script
// can't tell the two cases apart from the result.
int CZorvCmd::create_menu(IStack& stack) {
    CZorvMenu::PushOrNil(stack, MakeMenu(stack, true));
    return 1;
}

int CZorvCmd::create_anonymous_menu(IStack& stack) {
    CZorvMenu::PushOrNil(stack, MakeMenu(stack, false));
    return 1;
}

int CZorvCmd::destroy_menu(IStack& stack) {
    // Deletion goes through MarkMenuForDeletion and not through a delete here, the same route that
    // destroy_menu_wild takes for its matches.
    const char* name = nullptr;
    stack.get_qvText(name);
    m_system->MarkMenuForDeletion(name);
    return 0;
}

int CZorvCmd::destroy_menu_wild(IStack& stack) {
    // The pattern is copied because it is used while modules are being unloaded, when the script's
    // own string should not be relied on.
    std::string pattern;
    {
        const char* text = nullptr;
        stack.get_qvText(text);
        pattern = text ? text : "";
    }
    // Joins the script side to the menu side: the script context finds the modules that match, and
    // the deallocator passes menus on to CZorv::MarkMenuForDeletion. It lives on this frame, so it
    // is valid only during the unloadModulesMatching call.
    CZorvMenuDeallocator<CZorv> deallocator(m_system, &CZorv::MarkMenuForDeletion);
    if (QV::CLua* context = m_system->GetMenuScriptContext()) context->unloadModulesMatching(pattern.c_str(), &deallocator);
    return 0;
}

int CZorvCmd::get_menu(IStack& stack) {
    const char* name = nullptr;
    stack.get_qvText(name);
    // A name that findMenu does not know comes back to the script as nil.
    CZorvMenu::PushOrNil(stack, m_system->GetMenus().findMenu(name));
    return 1;
}

int CZorvCmd::get_focus_menu(IStack& stack) {
    // Without a focus stack the script gets nil, the same answer as for a stack that has no focus
    // menu to give.
    CZorvMenuStack* focus = m_system->GetFocusStack();
    CZorvMenu::PushOrNil(stack, focus ? focus->GetFocusMenu() : nullptr);
    return 1;
}

int CZorvCmd::push(IStack& stack) {
    // The argument is read before the focus stack is looked up, so it is consumed and checked even
    // when there is no stack to push on. An explicit nil reaches Push as a null menu.
    CZorvMenu* menu = ReadMenuOrNil(stack);
    if (CZorvMenuStack* focus = m_system->GetFocusStack()) focus->Push(menu);
    return 0;
}

int CZorvCmd::pop(IStack& stack) {
    // This pop is left to the system, whereas pop_hidden, pop_menu and pre_pop below call the
    // focus stack themselves and answer nil when there is none.
    CZorvMenu::PushOrNil(stack, m_system->PopMenu());
    return 1;
}

int CZorvCmd::pop_to(IStack& stack) {
    // An explicit nil is passed on as null, so PopTo has to accept a null target.
    CZorvMenu* menu = ReadMenuOrNil(stack);
    if (CZorvMenuStack* focus = m_system->GetFocusStack()) focus->PopTo(menu);
    return 0;
}

int CZorvCmd::pop_hidden(IStack& stack) {
    CZorvMenuStack* focus = m_system->GetFocusStack();
    CZorvMenu::PushOrNil(stack, focus ? focus->PopAndHide() : nullptr);
    return 1;
}

int CZorvCmd::pop_menu(IStack& stack) {
    CZorvMenuStack* focus = m_system->GetFocusStack();
    CZorvMenu::PushOrNil(stack, focus ? focus->PopMenu() : nullptr);
    return 1;
}

int CZorvCmd::pre_pop(IStack& stack) {
    CZorvMenuStack* focus = m_system->GetFocusStack();
    CZorvMenu::PushOrNil(stack, focus ? focus->PrePop() : nullptr);
    return 1;
}

int CZorvCmd::push_menu(IStack& stack) {
    CZorvMenu* menu = ReadMenuOrNil(stack);
    if (CZorvMenuStack* focus = m_system->GetFocusStack()) focus->PushMenu(menu);
    return 0;
}

int CZorvCmd::pop_all(IStack&) {
    m_system->PopAllMenus();
    return 0;
}

int CZorvCmd::show_dialog(IStack& stack) {
    // Only the menu is taken off the stack here; what follows it stays there for the event
    // handler.
    CZorvMenu* menu = ReadMenuOrNil(stack);
    if (!menu) {
        // Without a menu there is no handler to take the further arguments, so they are dropped
        // and the dialog stack is left alone.
        stack.clear();
        return 0;
    }
    // The further arguments go to the menu's handler.
    menu->RaiseEvent(stack, CZorvMenu::kEventDialog);
    // The order matters: the handler has run with its arguments before the menu goes on the dialog
    // stack. The clear then drops what is left on the script stack, so that nothing there is taken
    // for a result. The event is raised even when there is no dialog stack to push on.
    stack.clear();
    if (CZorvMenuStack* dialogs = m_system->GetDialogStack()) dialogs->Push(menu);
    return 0;
}

int CZorvCmd::enable_focus_while_popping(IStack& stack) {
    bool on = false;
    stack.get_qvBool(on);
    // The flag is set on each stack the system counts, not just the one with the focus, using the
    // engine's numbering from 0.
    for (std::uint32_t i = 0; i < m_system->GetStackCount(); ++i) m_system->GetStack(i)->SetFocusWhilePopping(on);
    return 0;
}

// Shared by the commands that CZorvMenuStack implements under the same name. The stack's method
// reads the arguments and pushes the results itself, so its return value is passed on unchanged as
// the result count.
int CZorvCmd::ForwardToFocusStack(IStack& stack, int (CZorvMenuStack::*method)(IStack&)) {
    CZorvMenuStack* focus = m_system->GetFocusStack();
    if (!focus) {
        // The target method would have read the arguments; with no focus stack they are dropped
        // here and the script gets no result at all, not a nil.
        stack.clear();
        return 0;
    }
    return (focus->*method)(stack);
}

int CZorvCmd::bring_menu_to_top(IStack& stack) { return ForwardToFocusStack(stack, &CZorvMenuStack::bring_menu_to_top); }
int CZorvCmd::send_menu_to_bottom(IStack& stack) {
    return ForwardToFocusStack(stack, &CZorvMenuStack::send_menu_to_bottom);
}
int CZorvCmd::get_menu_at(IStack& stack) { return ForwardToFocusStack(stack, &CZorvMenuStack::get_menu_at); }

// ---- Stacks and the menu system --------------------------------------------------------------------------

int CZorvCmd::initialise_stacks(IStack& stack) {
    qvU32 count = 1;
    stack.get_qvU32(count);
    m_system->InitialiseStacks(count);
    return 0;
}

int CZorvCmd::get_stack(IStack& stack) {
    // The index is signed so that 0 and negative numbers can be caught by the conversion below.
    qvS32 index = 0;
    stack.get_qvS32(index);
    // Turns the script's 1-based index into a slot. Index 0 gives -1, which becomes 4294967295 as
    // unsigned, so the single test against the count also rejects numbers that are too low. With
    // two stacks, 1 and 2 give slots 0 and 1, and 3 gives nil.
    const auto slot = static_cast<std::uint32_t>(index - 1);
    CZorvMenuStack::PushOrNil(stack, slot < m_system->GetStackCount() ? m_system->GetStack(slot) : nullptr);
    return 1;
}

int CZorvCmd::get_dialog_stack(IStack& stack) {
    CZorvMenuStack::PushOrNil(stack, m_system->GetDialogStack());
    return 1;
}

int CZorvCmd::get_focus_stack(IStack& stack) {
    CZorvMenuStack::PushOrNil(stack, m_system->GetFocusStack());
    return 1;
}

int CZorvCmd::set_focus_stack(IStack& stack) {
    // An explicit nil leaves the target null, which takes the focus away from all stacks. The
    // other commands here are written to cope with that state.
    CZorvMenuStack* target = nullptr;
    if (stack.size() > 0 && stack.isNil(1)) {
        stack.popFront(1);
    } else {
        target = CZorvMenuStack::Read(Lua(stack));
    }
    m_system->SetFocusStack(target);
    return 0;
}

int CZorvCmd::refresh(IStack&) {
    m_system->RefreshAllMenus();
    return 0;
}

int CZorvCmd::reset(IStack&) {
    m_system->DestroyAllMenus();
    return 0;
}

int CZorvCmd::purge(IStack&) {
    m_system->Purge();
    return 0;
}

int CZorvCmd::check_tooltips(IStack&) {
    m_system->UpdateTooltip();
    return 0;
}

int CZorvCmd::show_guide(IStack&) {
    m_system->SetGuide(true);
    return 0;
}

int CZorvCmd::hide_guide(IStack&) {
    m_system->SetGuide(false);
    return 0;
}

int CZorvCmd::enable_input(IStack& stack) {
    bool on = false;
    stack.get_qvBool(on);
    m_system->EnableInput(on);
    return 0;
}

int CZorvCmd::is_input_enabled(IStack& stack) {
    stack.return_qvBool(m_system->IsInputEnabled());
    return 1;
}

int CZorvCmd::root_load(IStack& stack) {
    // The name is copied so that it stays valid while the checks below and the script it names are
    // run.
    std::string file;
    {
        const char* text = nullptr;
        stack.get_qvText(text);
        file = text ? text : "";
    }
    // Only names the content system resolves: no absolute path, no drive, no way up.
    if (file.empty() || file[0] == '/' || file[0] == '\\' || file.find(':') != std::string::npos ||
        file.find("..") != std::string::npos) {
        // The test looks for ':' and ".." anywhere in the name and for a slash only at its start.
        // "ui/start" passes, while "../start", "c:start" and even "a..b" do not.
        stack.error("root_load: \"%s\" is not a script name", file.c_str());
    }
    // Runs the file in the root script context, not in the menu context that create_menu and
    // destroy_menu_wild use. Without a root context nothing is loaded.
    if (QV::CLua* root = m_system->GetRootScriptContext()) root->dofile(file.c_str());
    return 0;
}

// ---- Screens and layout -----------------------------------------------------------------------------------

int CZorvCmd::set_authored_resolution(IStack& stack) {
    qvU32 width = 0;
    qvU32 height = 0;
    stack.get_qvU32(width).get_qvU32(height);
    m_system->SetAuthoredResolution(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    return 0;
}

int CZorvCmd::set_autoscale(IStack& stack) {
    bool on = false;
    stack.get_qvBool(on);
    m_system->GetDisplayInfo()->SetAutoscale(on);
    return 0;
}

int CZorvCmd::is_autoscale(IStack& stack) {
    stack.return_qvBool(m_system->GetDisplayInfo()->GetAutoscale());
    return 1;
}

// Unlike set_autoscale, which writes to the display info, this flag is the system's own fit-height
// setting.
int CZorvCmd::set_verticle_scale_clamp(IStack& stack) {
    bool on = false;
    stack.get_qvBool(on);
    m_system->SetFitHeight(on);
    return 0;
}

// The get_screen_ commands answer with the authored size and centre, the coordinates menus are
// laid out in. The size of the visible area comes from the get_visible_ commands.
int CZorvCmd::get_screen_centre_x(IStack& stack) {
    stack.return_qvScalar(m_system->GetDisplayInfo()->GetAuthoredCentreX());
    return 1;
}

int CZorvCmd::get_screen_centre_y(IStack& stack) {
    stack.return_qvScalar(m_system->GetDisplayInfo()->GetAuthoredCentreY());
    return 1;
}

int CZorvCmd::get_screen_width(IStack& stack) {
    stack.return_qvScalar(m_system->GetDisplayInfo()->GetAuthoredWidth());
    return 1;
}

int CZorvCmd::get_screen_height(IStack& stack) {
    stack.return_qvScalar(m_system->GetDisplayInfo()->GetAuthoredHeight());
    return 1;
}

int CZorvCmd::get_screen_size(IStack& stack) {
    // Results reach the script in the order they are pushed, so it receives width, then height.
    stack.return_qvScalar(m_system->GetDisplayInfo()->GetAuthoredWidth());
    stack.return_qvScalar(m_system->GetDisplayInfo()->GetAuthoredHeight());
    return 2;
}

namespace {

// The visible size taken through the inverse-scale transform of the focus stack's screen (screen 0
// without a focus stack).
void DiVisible(CZorv& system, float& x, float& y) {
    const CZorvDisplayInfo* display = system.GetDisplayInfo();
    const float w = display->GetVisibleWidth();
    const float h = display->GetVisibleHeight();
    CZorvMenuStack* focus = system.GetFocusStack();
    // The inverse-scale transform depends on the screen, so the answer can change when the focus
    // moves to a stack on another screen.
    const std::uint32_t screen = focus ? static_cast<std::uint32_t>(focus->GetScreen()) : 0;
    const CZorvScreenRegion region = system.GetScreenRegion(screen, CZorvScreenLayout::kInverseScale);
    const float* m = region.m;
    // Applies a 2x3 affine matrix to the point (w, h): m[0] to m[3] scale and rotate, m[4] and
    // m[5] shift. With m = {0.5, 0, 0, 0.5, 0, 0}, a visible size of 1920 by 1080 becomes 960 by
    // 540. The shift is included, so a non-zero one changes the reported size too.
    x = w * m[0] + h * m[2] + m[4];
    y = w * m[1] + h * m[3] + m[5];
}

}  // namespace

int CZorvCmd::get_di_visible_centre_x(IStack& stack) {
    float x = 0.0f;
    float y = 0.0f;
    DiVisible(*m_system, x, y);
    // The centre is half the transformed extent: a width of 960 gives 480.
    stack.return_qvScalar(x / 2.0f);
    return 1;
}

int CZorvCmd::get_di_visible_centre_y(IStack& stack) {
    float x = 0.0f;
    float y = 0.0f;
    DiVisible(*m_system, x, y);
    stack.return_qvScalar(y / 2.0f);
    return 1;
}

int CZorvCmd::get_di_visible_width(IStack& stack) {
    float x = 0.0f;
    float y = 0.0f;
    DiVisible(*m_system, x, y);
    stack.return_qvScalar(x);
    return 1;
}

int CZorvCmd::get_di_visible_height(IStack& stack) {
    float x = 0.0f;
    float y = 0.0f;
    DiVisible(*m_system, x, y);
    stack.return_qvScalar(y);
    return 1;
}

int CZorvCmd::get_di_visible_size(IStack& stack) {
    float x = 0.0f;
    float y = 0.0f;
    DiVisible(*m_system, x, y);
    stack.return_qvScalar(x);
    stack.return_qvScalar(y);
    return 2;
}

int CZorvCmd::get_visible_width(IStack& stack) {
    stack.return_qvScalar(m_system->GetDisplayInfo()->GetVisibleWidth());
    return 1;
}

int CZorvCmd::get_visible_height(IStack& stack) {
    stack.return_qvScalar(m_system->GetDisplayInfo()->GetVisibleHeight());
    return 1;
}

int CZorvCmd::get_visible_size(IStack& stack) {
    stack.return_qvScalar(m_system->GetDisplayInfo()->GetVisibleWidth());
    stack.return_qvScalar(m_system->GetDisplayInfo()->GetVisibleHeight());
    return 2;
}

int CZorvCmd::get_is_fullscreen(IStack& stack) {
    // The window layer reports windowed mode, so the answer is turned round here.
    stack.return_qvBool(!qv_Window_IsWindowed());
    return 1;
}

int CZorvCmd::set_primary_screen(IStack& stack) {
    // Scripts number screens from 1, so screen 1 is passed on as 0. The conversion is done in
    // signed numbers, so 0 is passed on as -1.
    qvU32 screen = 1;
    stack.get_qvU32(screen);
    m_system->SetPrimaryScreen(static_cast<std::int32_t>(screen) - 1);
    return 0;
}

int CZorvCmd::set_pointer_screen(IStack& stack) {
    qvU32 screen = 1;
    stack.get_qvU32(screen);
    m_system->SetPointerScreen(static_cast<std::int32_t>(screen) - 1);
    // Moving the pointer to a screen also makes that screen the primary one. A script that wants
    // the two to differ has to call set_primary_screen after this command, not before it.
    m_system->SetPrimaryScreen(static_cast<std::int32_t>(screen) - 1);
    return 0;
}

int CZorvCmd::get_screen_origin(IStack& stack) {
    // The subtraction below is unsigned: screen 1 becomes 0, while 0 wraps to the largest value
    // and so falls outside the screen count.
    qvU32 screen = 0;
    stack.get_qvU32(screen);
    // Outside 1..count: (0, 0).
    const std::array<float, 2> origin = m_system->GetScreenOrigin(screen - 1);
    stack.return_qvScalar(origin[0]);
    stack.return_qvScalar(origin[1]);
    return 2;
}

int CZorvCmd::set_screen_origin(IStack& stack) {
    // The arguments are the screen, counted from 1 as in get_screen_origin, then x and y.
    qvU32 screen = 0;
    float x = 0.0f;
    float y = 0.0f;
    stack.get_qvU32(screen).get_qvScalar(x).get_qvScalar(y);
    m_system->SetScreenOriginF(screen - 1, x, y);
    return 0;
}

// ---- Safe border, colours and fonts ------------------------------------------------------------------------

int CZorvCmd::get_safe_border(IStack& stack) {
    const CZorvScreenLayout* layout = Screen0();
    // Without a layout for screen 0 a default-built border is returned, so the script still
    // receives four values. Their order, left, top, right, bottom, is the order in which
    // set_safe_border reads its four arguments.
    const CZorvSafeBorder border = layout ? layout->GetSafeBorder() : CZorvSafeBorder{};
    stack.return_qvScalar(border.left);
    stack.return_qvScalar(border.top);
    stack.return_qvScalar(border.right);
    stack.return_qvScalar(border.bottom);
    return 4;
}

int CZorvCmd::get_safe_border_pixels(IStack& stack) {
    const CZorvScreenLayout* layout = Screen0();
    // These are whole numbers from the layout's safe rectangle, not the scalar border values that
    // get_safe_border gives.
    const CZorvSafeRect rect = layout ? layout->GetSafeRect() : CZorvSafeRect{};
    stack.return_qvS32(rect.left);
    stack.return_qvS32(rect.top);
    stack.return_qvS32(rect.right);
    stack.return_qvS32(rect.bottom);
    return 4;
}

namespace {

// One side of screen 0's safe border set, and the layout recomputed.
int SetSafeSide(IStack& stack, float CZorvSafeBorder::*side) {
    // The pointer to member picks the field, so the four set_safe_ side commands share this code.
    // The value is read before the layout is tested, so the argument is consumed in either case.
    float value = 0.0f;
    stack.get_qvScalar(value);
    if (CZorvScreenLayout* layout = Screen0()) {
        // The border is set as a whole, so the current one is fetched first and one field changed.
        // Without this step the other three sides would be lost.
        CZorvSafeBorder border = layout->GetSafeBorder();
        border.*side = value;
        layout->SetSafeBorderRect(border);
    }
    return 0;
}

}  // namespace

int CZorvCmd::set_safe_left(IStack& stack) { return SetSafeSide(stack, &CZorvSafeBorder::left); }
int CZorvCmd::set_safe_top(IStack& stack) { return SetSafeSide(stack, &CZorvSafeBorder::top); }
int CZorvCmd::set_safe_right(IStack& stack) { return SetSafeSide(stack, &CZorvSafeBorder::right); }
int CZorvCmd::set_safe_bottom(IStack& stack) { return SetSafeSide(stack, &CZorvSafeBorder::bottom); }

int CZorvCmd::set_safe_border(IStack& stack) {
    // The argument count chooses the form, so it has to be tested before anything is read. One
    // number goes to all sides of screen 0's layout; any other count is read as four separate
    // sides and goes through the system.
    if (stack.size() == 1) {
        float value = 0.0f;
        stack.get_qvScalar(value);
        if (CZorvScreenLayout* layout = Screen0()) layout->SetSafeBorderAll(value);
        return 0;
    }
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    stack.get_qvScalar(left).get_qvScalar(top).get_qvScalar(right).get_qvScalar(bottom);
    m_system->SetSafeBorder(left, top, right, bottom);
    return 0;
}

int CZorvCmd::get_min_safe_horizontal_border(IStack& stack) {
    const CZorvScreenLayout* layout = Screen0();
    const CZorvDisplayInfo* display = m_system->GetDisplayInfo();
    // Stays 0 when there is no layout, when the screen has no area, or when the fitted width is
    // not positive.
    float result = 0.0f;
    if (layout) {
        const float W = layout->GetWidth();
        const float H = layout->GetHeight();
        // The comparison uses whole pixels, with fractions cut off, while W keeps its exact value
        // for the margin below.
        const auto w = static_cast<std::int32_t>(W);
        const auto h = static_cast<std::int32_t>(H);
        // A zero-height screen has no fitted width to measure against.
        if (h > 0 && w > 0) {
            // Without an authored height there is no ratio to fit to, so the screen's own ratio is
            // used. The fitted width is then the full width and the margin comes out as 0.
            const float ratio = display->GetAuthoredHeight() > 0.0f
                                    ? display->GetAuthoredWidth() / display->GetAuthoredHeight()
                                    : static_cast<float>(w) / static_cast<float>(h);
            // A screen wider than the authored ratio is limited by its height, otherwise by its
            // width. For content authored at 1920 by 1080 on a 2560 by 1080 screen, 2.37 is above
            // 1.78, so the fitted width is 1080 * 1.78, or 1920. On 1600 by 1200 it is the full
            // 1600.
            const float fitted = static_cast<float>(w) / static_cast<float>(h) > ratio ? static_cast<float>(h) * ratio
                                                                                      : static_cast<float>(w);
            // Half the unused width, as a negative fraction of the fitted width and not of the
            // screen. In the 2560 by 1080 case that is -(640 * 0.5 / 1920), about -0.167: a border
            // of that size reaches out to the edges of the screen.
            if (fitted > 0.0f) result = -((W - fitted) * 0.5f / fitted);
        }
    }
    stack.return_qvScalar(result);
    return 1;
}

int CZorvCmd::set_substitute_colour(IStack& stack) {
    qvColour from{};
    qvColour to{};
    stack.get_qvColour(from).get_qvColour(to);
    // Both colours are read first, the one to replace and then its replacement. The from-colour is
    // given full alpha so that it packs into an opaque key.
    const float fromRgba[4] = {from.r, from.g, from.b, 1.0f};
    const float toRgba[4] = {to.r, to.g, to.b, to.a};
    // The key ignores the from-colour's alpha.
    const std::uint32_t key = 0xFF000000u | (PackColour(fromRgba) & 0x00FFFFFFu);
    // The replacement is stored with its alpha, though get_substitute_colour takes only its red,
    // green and blue. Without a layout for screen 0 nothing is stored.
    if (CZorvScreenLayout* layout = Screen0()) layout->SetSubstituteColour(key, PackColour(toRgba));
    return 0;
}

int CZorvCmd::get_substitute_colour(IStack& stack) {
    qvColour colour{};
    stack.get_qvColour(colour);
    const float rgba[4] = {colour.r, colour.g, colour.b, colour.a};
    // Packed once for both uses: the lookup key and the result when no substitution matches.
    std::uint32_t packed = PackColour(rgba);
    const CZorvScreenLayout* layout = Screen0();
    if (layout && !layout->GetSubstitutions().empty()) {
        // The alpha is forced to 0xFF because set_substitute_colour builds its keys that way.
        // Without it, a half-transparent colour would never match.
        const auto found = layout->GetSubstitutions().find(packed | 0xFF000000u);
        // The replacement gives the red, green and blue, and the colour asked for keeps its own
        // alpha. 0x80FF0000 with a stored 0xFF00FF00 gives 0x8000FF00.
        if (found != layout->GetSubstitutions().end()) packed = (packed & 0xFF000000u) | (found->second & 0x00FFFFFFu);
    }
    // With no substitutions at all, the script gets its colour back exactly as given. Once there
    // is at least one, even a colour without a match goes through 8-bit channels, so 0.5 comes
    // back as 127 steps of 255.
    if (!layout || layout->GetSubstitutions().empty()) {
        stack.push_qvColour(colour);
        return 1;
    }
    qvColour result{};
    result.FromARGB(packed);
    stack.push_qvColour(result);
    return 1;
}

int CZorvCmd::set_fontcontrol_colour(IStack& stack) {
    // The arguments are an index, four colours and a count. All six are read before the index is
    // checked, so a bad index does not leave some of them unread.
    qvU32 index = 0;
    stack.get_qvU32(index);
    qvColour colours[4] = {};
    for (qvColour& colour : colours) stack.get_qvColour(colour);
    qvS32 count = 0;
    stack.get_qvS32(count);
    // The table has kFontControlColours records: an index outside it writes nothing.
    if (index >= kFontControlColours) {
        stack.error("set_fontcontrol_colour: index %u outside 0..31", static_cast<unsigned>(index));
        return 0;
    }
    // The record the text's colour codes select (its fifth word is the set's blend value).
    qv_Font_SetColourSet(static_cast<int>(index), colours[0].ToARGB(), colours[1].ToARGB(), colours[2].ToARGB(),
                         colours[3].ToARGB(), static_cast<std::uint32_t>(count));
    return 0;
}

int CZorvCmd::add_font(IStack& stack) {
    const char* name = nullptr;
    const char* file = nullptr;
    float width = 0.0f;
    float height = 0.0f;
    stack.get_qvText(name).get_qvText(file).get_qvScalar(width).get_qvScalar(height);
    qv_ZorvFont_Add(name, file, width, height);
    return 0;
}

int CZorvCmd::refresh_image(IStack& stack) {
    // The name is used several times below, so it is copied once from the script's string.
    std::string name;
    {
        const char* text = nullptr;
        stack.get_qvText(text);
        name = text ? text : "";
    }
    // Release has to come before acquire: the other way round, it would drop the images just
    // acquired.
    CZorvGFXInterface::ReleaseImages(name.c_str());
    // A '*' marks a pattern, which may stand for many images and needs the plural call. A plain
    // name asks for just the one image.
    if (name.find('*') != std::string::npos) {
        CZorvGFXInterface::AcquireImages(name.c_str());
    } else {
        CZorvGFXInterface::AcquireImage(name.c_str());
    }
    return 0;
}

int CZorvCmd::dumpGFX(IStack&) {
    CZorvGFXInterface::WriteTextureReport();
    return 0;
}

// ---- Pointer, cursor and input devices ---------------------------------------------------------------------

int CZorvCmd::create_pointer(IStack& stack) {
    const char* module = nullptr;
    stack.get_qvText(module);
    CZorvInput* input = m_system->GetInput();
    QV::CLua* menus = m_system->GetMenuScriptContext();
    // All three are needed: the input object, the menu context the pointer module runs in, and a
    // module name. If one is missing, the command does nothing and reports nothing.
    if (input && menus && module) input->CreatePointer(*menus, module);
    return 0;
}

int CZorvCmd::get_pointer(IStack& stack) {
    CZorvInput* input = m_system->GetInput();
    CZorvMenuItem::PushOrNil(stack, input ? input->GetPointerItem() : nullptr);
    return 1;
}

int CZorvCmd::set_pointer(IStack& stack) {
    stack.clear();
    return 0;
}

namespace {

// The pointer item's root shown or hidden, written only when it changes.
void SetPointerVisible(CZorv* system, bool visible) {
    // Either the input object or its pointer item may be absent, and then nothing happens. An item
    // that does exist is taken to have a root, which is not tested.
    CZorvInput* input = system->GetInput();
    CZorvMenuItem* item = input ? input->GetPointerItem() : nullptr;
    if (item && item->GetRoot()->IsVisible() != visible) item->GetRoot()->SetVisible(visible);
}

}  // namespace

int CZorvCmd::show_pointer(IStack&) {
    SetPointerVisible(m_system, true);
    return 0;
}

int CZorvCmd::hide_pointer(IStack&) {
    SetPointerVisible(m_system, false);
    return 0;
}

int CZorvCmd::kill_os_pointer(IStack&) {
    if (CZorvInput* input = m_system->GetInput()) input->KillOSPointer();
    return 0;
}

// Goes to the system's own ShowPointer, while show_pointer changes only the visibility of the
// pointer item's root. The two pairs of commands are separate, so a hide from one is not simply
// undone by a show from the other.
int CZorvCmd::show_cursor(IStack&) {
    m_system->ShowPointer();
    return 0;
}

int CZorvCmd::hide_cursor(IStack&) {
    m_system->HidePointer();
    return 0;
}

int CZorvCmd::refresh_mouse(IStack&) {
    m_system->RequestPointerRefresh();
    return 0;
}

int CZorvCmd::refresh_input(IStack& stack) {
    // The request is made before the message is raised, so an old script still gets its refresh
    // whatever the error call does.
    m_system->RequestPointerRefresh();
    stack.error("refresh_input method deprecated, use refresh_mouse");
    return 0;
}

int CZorvCmd::get_controller_type(IStack& stack) {
    // The answer is a name for the current input source. It can't be passed to
    // is_controller_type_connected, which expects a device kind number.
    stack.return_qvText(CZorvDisplayInfo::GetInputSourceName(m_system->GetInputSourceType()));
    return 1;
}

namespace {

// Stops at the first slot holding a connected device of this kind. Slots without a record are
// skipped, and so are those marked IDT_NOT_CONNECTED, so asking for that very value gives false
// even when there are empty slots.
bool DeviceKindConnected(std::uint32_t kind) {
    for (int slot = 0; slot < kQvDeviceSlots; ++slot) {
        const QV::InputDeviceRecord* record = qv_Input_GetRecord(slot);
        if (record && record->kind != IDT_NOT_CONNECTED && static_cast<std::uint32_t>(record->kind) == kind)
            return true;
    }
    return false;
}

}  // namespace

int CZorvCmd::is_controller_type_connected(IStack& stack) {
    qvU32 kind = 0;
    // The number is compared directly with the kind field of the device records, so scripts must
    // use the engine's values.
    stack.get_qvU32(kind);
    stack.return_qvBool(DeviceKindConnected(kind));
    return 1;
}

int CZorvCmd::get_controller_attached(IStack& stack) {
    stack.return_qvBool(DeviceKindConnected(kQvAttachedControllerKind));
    return 1;
}

// ---- Time and random numbers --------------------------------------------------------------------------------

int CZorvCmd::get_time(IStack& stack) {
    // The frame clock's reading, not the length of a frame; that comes from get_frame_time. The
    // two use different time sources, so one can't be worked out from the other.
    stack.return_qvScalar(qv_Time_GetFrameTime());
    return 1;
}

int CZorvCmd::get_time_MS(IStack& stack) {
    stack.return_qvU32(static_cast<qvU32>(qv_Time_GetFrameTimeMs()));
    return 1;
}

int CZorvCmd::get_frame_time(IStack& stack) {
    // The same delta that get_frame_time_MS returns, turned from milliseconds into seconds: 16
    // becomes 0.016.
    stack.return_qvScalar(static_cast<float>(qv_Time_GetRealFrameDeltaMs()) * 0.001f);
    return 1;
}

int CZorvCmd::get_frame_time_MS(IStack& stack) {
    stack.return_qvU32(static_cast<qvU32>(qv_Time_GetRealFrameDeltaMs()));
    return 1;
}

int CZorvCmd::get_time_since_start(IStack& stack) {
    stack.return_qvScalar(qv_Time_GetRealTime());
    return 1;
}

int CZorvCmd::random(IStack& stack) {
    // The argument count selects the form: none gives a fraction, one an integer from 1 up to the
    // argument, two an integer between the arguments.
    switch (stack.size()) {
        case 0:
            // Scales the raw number by 32767: a raw value of 32767 gives 1.0, and 16384 gives
            // about 0.5.
            stack.return_qvScalar(static_cast<float>(qv_RandomRaw()) / 32767.0f);
            return 1;
        case 1: {
            qvU32 n = 1;
            // This reader reports failure, unlike the get_ calls elsewhere, so a bad argument need
            // not stop the script. It then counts as 1, and the clear takes it off the stack so
            // that only the result is left there.
            if (!stack.readArg_qvU32(n)) {
                n = 1;
                stack.clear();
            }
            stack.return_qvU32(static_cast<qvU32>(qv_RandomInt(1, static_cast<std::int32_t>(n))));
            return 1;
        }
        case 2: {
            // Both bounds are signed, so a range such as -5 to 5 works, and the result is pushed
            // as signed to match.
            qvS32 low = 0;
            qvS32 high = 0;
            stack.get_qvS32(low).get_qvS32(high);
            stack.return_qvS32(qv_RandomInt(low, high));
            return 1;
        }
        default:
            stack.error("Invalid number of parameters");
    }
    return 0;
}

// ---- Localisation and platform -----------------------------------------------------------------------------

int CZorvCmd::get_localised_string(IStack& stack) {
    stack.push_qvStringFromLocTag();
    // Reports what the stack holds after the call as the results, so the count depends on the push
    // and is not fixed at 1.
    return stack.size();
}

int CZorvCmd::does_tag_exist(IStack& stack) {
    // Upper case before the lookup makes the caller's spelling irrelevant: "ok_text" is looked up
    // as "OK_TEXT". Only whether the text exists is reported, and without a string table the
    // answer is false.
    const std::string tag = Upper(ReadTag(stack));
    const QV::StringTable* table = QV::StringTable::GetInstance();
    const std::u16string* text = nullptr;
    stack.return_qvBool(table && table->FindString(tag.c_str(), &text));
    return 1;
}

int CZorvCmd::get_control_specific_string(IStack& stack) {
    const std::string tag = ReadTag(stack);
    bool force = false;
    if (stack.size() > 0) stack.get_qvBool(force);
    // The last lines report the whole stack as results, so surplus arguments have to go before
    // anything is pushed.
    stack.clear();
    if (!QV::StringTable::GetInstance() || tag.empty()) {
        // Without a string table or a tag there is nothing to look up, so the tag comes back as it
        // was given, with no suffix and no change of case.
        stack.return_qvText(tag.c_str());
        return 1;
    }
    const std::int32_t source = m_system->GetInputSourceType();
    // The default for any source that is neither controller nor touch. A true second argument is
    // tested first below, so it selects the controller text even while touch is in use.
    const char* suffix = "_KEYBMOUSE";
    if (force || source == kQvZorvInputSourceController) {
        suffix = "_CONTROLLER";
    } else if (source == kQvZorvInputSourceTouch) {
        suffix = "_TOUCHSCREEN";
    }
    // The suffix is joined on first and the whole then put in upper case: "press_start" on a touch
    // source is looked up as "PRESS_START_TOUCHSCREEN".
    stack.push_qvStringFromLocTagText(Upper(tag + suffix).c_str());
    return stack.size();
}

int CZorvCmd::replace_controls_in_string(IStack& stack) {
    // ReadTag returns its own copy, which is why the text can still be used after the stack is
    // cleared.
    const std::string text = ReadTag(stack);
    // The device slot or the flag that may follow: no control-text replacer is installed, so the text
    // comes back as it is.
    stack.clear();
    stack.return_qvText(text.c_str());
    return 1;
}

int CZorvCmd::get_locale(IStack& stack) {
    stack.return_qvText(m_system->GetLocale());
    return 1;
}

int CZorvCmd::get_current_language(IStack& stack) {
    stack.return_qvS32(m_system->GetLanguage());
    return 1;
}

int CZorvCmd::platform_string(IStack& stack) {
    // A fixed answer, unlike virtual_platform_string and the is_..._version commands that go
    // through IsPlatform. This one can therefore say "PC" while is_PS4_version is true.
    stack.return_qvText("PC");
    return 1;
}

int CZorvCmd::virtual_platform_string(IStack& stack) {
    stack.return_qvText(m_system->GetPlatformName());
    return 1;
}

bool CZorvCmd::IsPlatform(const char* name) const {
    const char* platform = m_system->GetPlatformName();
    // The whole name has to match, but its case does not: "ps4" counts as "PS4", while "XBOX" is
    // not "XBOX_ONE". A null platform name matches nothing.
    return platform && strcasecmp(platform, name) == 0;
}

// The comma operator pushes the answer first and then yields 1 as the result count. The names
// compared in this group all differ, so one platform name makes at most one of them true.
int CZorvCmd::is_X360_version(IStack& stack) { return stack.return_qvBool(IsPlatform("X360")), 1; }
int CZorvCmd::is_PC_version(IStack& stack) { return stack.return_qvBool(IsPlatform("PC")), 1; }
int CZorvCmd::is_PS3_version(IStack& stack) { return stack.return_qvBool(IsPlatform("PS3")), 1; }
int CZorvCmd::is_PS4_version(IStack& stack) { return stack.return_qvBool(IsPlatform("PS4")), 1; }
int CZorvCmd::is_IPAD_version(IStack& stack) { return stack.return_qvBool(IsPlatform("IPAD")), 1; }
int CZorvCmd::is_IPHONE_version(IStack& stack) { return stack.return_qvBool(IsPlatform("IPHONE")), 1; }
int CZorvCmd::is_ANDROID_version(IStack& stack) { return stack.return_qvBool(IsPlatform("ANDROID")), 1; }
int CZorvCmd::is_XBOX_ONE_version(IStack& stack) { return stack.return_qvBool(IsPlatform("XBOX_ONE")), 1; }
// This answer and the one from is_debug are fixed at false and do not depend on the platform name.
int CZorvCmd::is_NDS_version(IStack& stack) { return stack.return_qvBool(false), 1; }
int CZorvCmd::is_debug(IStack& stack) { return stack.return_qvBool(false), 1; }

// ---- Floating parts ----------------------------------------------------------------------------------------

int CZorvCmd::add_floating_part(IStack& stack) {
    qvS32 key = 0;
    // The key comes before the part in the argument list and must be read first, since each read
    // takes the next argument.
    stack.get_qvS32(key);
    CZorvMenuItemPart* part = qv_ZorvPart_Read(Lua(stack));
    m_system->AddFloatingPart(key, part);
    return 0;
}

int CZorvCmd::remove_floating_part(IStack& stack) {
    // Removal needs the part alone, so scripts must not put a key before it as they do for the
    // other floating part commands.
    CZorvMenuItemPart* part = qv_ZorvPart_Read(Lua(stack));
    m_system->RemoveFloatingPart(part);
    return 0;
}

int CZorvCmd::bring_floating_part_to_front(IStack& stack) {
    qvS32 key = 0;
    stack.get_qvS32(key);
    CZorvMenuItemPart* part = qv_ZorvPart_Read(Lua(stack));
    // The last argument gives the direction: true moves the part to the front, false in
    // send_floating_part_to_back moves it to the back.
    m_system->MoveFloatingPart(key, part, true);
    return 0;
}

int CZorvCmd::send_floating_part_to_back(IStack& stack) {
    qvS32 key = 0;
    stack.get_qvS32(key);
    CZorvMenuItemPart* part = qv_ZorvPart_Read(Lua(stack));
    m_system->MoveFloatingPart(key, part, false);
    return 0;
}

// ---- Debug views and tools ---------------------------------------------------------------------------------

namespace {

void DumpFocusStack(CZorv& system, bool detailed) {
    CZorvMenuStack* focus = system.GetFocusStack();
    QV::CLua* menus = system.GetMenuScriptContext();
    // The dump needs both the focus stack and a script context to work with; without either one it
    // prints nothing.
    if (!focus || !menus) return;
    // Provides a script stack on the menu context for the length of this call. It has to stay
    // alive until Dump returns, because Dump works on what scope.Get() gives.
    CZorvScriptStack scope(*menus);
    focus->Dump(scope.Get(), detailed);
}

}  // namespace

int CZorvCmd::dump(IStack&) {
    DumpFocusStack(*m_system, true);
    return 0;
}

int CZorvCmd::sd(IStack&) {
    // The brief form of dump: the same path with the detailed flag off.
    DumpFocusStack(*m_system, false);
    return 0;
}

int CZorvCmd::stacks(IStack&) {
    m_system->PrintStacks();
    return 0;
}

int CZorvCmd::info(IStack& stack) {
    // The pointer from c_str() is used within this one statement, so it stays valid even if
    // GetInfoText returns a temporary string.
    stack.return_qvText(m_system->GetInfoText().c_str());
    return 1;
}

int CZorvCmd::get_source_line(IStack& stack) {
    // In Lua's numbering level 0 is the running function, here this command itself, and level 1 is
    // the function that called it. The default therefore gives the script's own line, and 2 gives
    // its caller's.
    qvU32 level = 1;
    if (stack.size() > 0) stack.get_qvU32(level);
    lua_State* L = Lua(stack).getState();
    lua_Debug record;
    // The tests depend on their order: lua_getstack fails when the level is deeper than the call
    // stack, and only a record it has filled may go to lua_getinfo. "Sl" asks for the source name
    // and the current line. Lua reports line -1 where none is known, as for a C function, and that
    // falls through to the default answer.
    if (lua_getstack(L, static_cast<int>(level), &record) && lua_getinfo(L, "Sl", &record) && record.currentline >= 0) {
        stack.return_qvText(record.short_src);
        stack.return_qvS32(record.currentline);
        return 2;
    }
    // The fallback also has two results, a text and a number, so a script can unpack both without
    // first testing for failure.
    stack.return_qvText("not_found");
    stack.return_qvS32(1);
    return 2;
}

int CZorvCmd::pix_event_begin(IStack& stack) {
    // Reading the argument takes it off the stack; the text itself is not used.
    const char* text = nullptr;
    stack.get_qvText(text);
    return 0;
}

int CZorvCmd::pix_event_end(IStack&) { return 0; }

int CZorvCmd::test(IStack& stack) {
    const char* text = nullptr;
    stack.get_qvText(text);
    return 0;
}

int CZorvCmd::dummy(IStack& stack) {
    stack.return_qvBool(true);
    return 1;
}
