/*
 * Keeps a global pointer to the Application constructed last, and clears it when that one is
 * destroyed.
 */
#include "engine/Application.h"

namespace eng {
namespace {
Application* gInstance = nullptr;
}

Application::Application() {
    gInstance = this;
}

Application::~Application() {
    if (gInstance == this) gInstance = nullptr;
}

Application* Application::getInstance() {
    return gInstance;
}

}  // namespace eng
