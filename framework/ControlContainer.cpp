/*
 * Keeps one process-wide flag that starts false and, once set, stays set.
 */
#include "ControlContainer.h"

namespace {

bool controlContainerEnabled = false;

}  // namespace

void AfxEnableControlContainer() {
    controlContainerEnabled = true;
}

bool AfxControlContainerEnabled() {
    return controlContainerEnabled;
}
