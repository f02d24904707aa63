/*
 * Runs a dialog as a loop on the caller's stack: the procedure gets the init message, then a
 * policy's choices become command or close messages. The procedure ends the loop by calling back
 * with its handle, which sets a flag and the result in the running record.
 */
#include "platform/win32/qvWin_Dialog.h"

#include <atomic>
#include <cstdio>

namespace {

constexpr int kMaxSteps = 16;
constexpr int kMessageFontHeight = -12;  // pixels, as the system reports it
constexpr int kPixelsPerInchY = 96;

std::atomic<qvWinDialogPolicy> g_policy_override{nullptr};

// The state of one running dialog; its address is the handle its procedure receives.
struct RunningDialog {
    // Borrowed from the caller, so the template must outlive the run.
    const qvWinDialogTemplate* dialog = nullptr;
    bool ended = false;
    std::intptr_t result = 0;
};

void Announce(const qvWinDialogTemplate& dialog) {
    std::string text = "[" + dialog.title + "]";
    for (const qvWinDialogItem& item : dialog.items)
        if (!item.text.empty()) text += " " + item.text;
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace

std::intptr_t qvWin_DialogBoxIndirectParam(const qvWinDialogTemplate* dialog, void*, qvWinDialogProc proc,
                                           std::intptr_t init_param) {
    if (!dialog || !proc) return -1;
    Announce(*dialog);
    RunningDialog running;
    running.dialog = dialog;
    proc(&running, QVWIN_WM_INITDIALOG, 0, init_param);
    // Read once, after initialization, so one policy serves the whole run even if the override
    // changes meanwhile.
    qvWinDialogPolicy policy = g_policy_override.load(std::memory_order_acquire);
    if (!policy) policy = dialog->policy;
    // A procedure that ends the dialog during initialization receives no further message.
    for (int step = 0; step < kMaxSteps && !running.ended; ++step) {
        const int action = policy ? policy(*dialog) : QVWIN_DIALOG_CLOSE;
        if (action == QVWIN_DIALOG_CLOSE)
            proc(&running, QVWIN_WM_CLOSE, 0, 0);
        else
            proc(&running, QVWIN_WM_COMMAND, static_cast<std::uintptr_t>(action & 0xFFFF), 0);
    }
    return running.ended ? running.result : -1;
}

bool qvWin_EndDialog(void* dialog, std::intptr_t result) {
    // The handle points to a local of the runner, so it is valid only until that call returns.
    auto* running = static_cast<RunningDialog*>(dialog);
    if (!running) return false;
    running->ended = true;
    running->result = result;
    return true;
}

const qvWinDialogTemplate* qvWin_GetDialogTemplate(void* dialog) {
    return dialog ? static_cast<RunningDialog*>(dialog)->dialog : nullptr;
}

void qvWin_SetDialogPolicyOverride(qvWinDialogPolicy policy) {
    g_policy_override.store(policy, std::memory_order_release);
}

std::string qvWin_GetMessageFontFace() { return "Sans"; }

std::int16_t qvWin_GetMessageFontPoints() {
    // The negative height is negated first: 12 * 72 / 96 = 9 points.
    return static_cast<std::int16_t>(-kMessageFontHeight * 72 / kPixelsPerInchY);
}
