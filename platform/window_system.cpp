/*
 * Holds the process-wide window system and falls back to the headless default while no backend is
 * installed.
 */
#include "platform/window_system.h"

#include "platform/headless/headless_window_system.h"

namespace tarvix {
namespace {
IWindowSystem* g_installed = nullptr;
}  // namespace

// Checked on every call, so a later install or reset redirects each lookup that follows.
IWindowSystem& WindowSystem() { return g_installed != nullptr ? *g_installed : DefaultHeadlessWindowSystem(); }

void InstallWindowSystem(IWindowSystem* system) { g_installed = system; }

}  // namespace tarvix
