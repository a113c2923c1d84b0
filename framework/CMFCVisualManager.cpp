/*
 * Keeps the one visual manager object of the program and replaces it on request. A CRuntimeClass
 * carries a pointer to a Create function, so SetDefaultManager can build a class it knows only
 * through that descriptor.
 */
#include "CMFCVisualManager.h"

namespace {

// A local static is built on first use, so it does not depend on the initialisation order of other
// globals.
std::unique_ptr<CMFCVisualManager>& CurrentManager() {
    static std::unique_ptr<CMFCVisualManager> manager;
    return manager;
}

template <class Manager>
std::unique_ptr<CMFCVisualManager> Create() {
    return std::make_unique<Manager>();
}

}  // namespace

const CRuntimeClass CMFCVisualManager::classCMFCVisualManager{"CMFCVisualManager",
                                                              &Create<CMFCVisualManager>};
const CRuntimeClass CMFCVisualManagerWindows::classCMFCVisualManagerWindows{
    "CMFCVisualManagerWindows", &Create<CMFCVisualManagerWindows>};

void CMFCVisualManager::SetDefaultManager(const CRuntimeClass* visualManagerClass) {
    if (visualManagerClass) {
        // The old manager is destroyed here, so pointers obtained earlier from GetInstance become
        // invalid. A null class keeps the current one.
        CurrentManager() = visualManagerClass->m_pfnCreateObject();
    }
}

CMFCVisualManager* CMFCVisualManager::GetInstance() {
    // Null until a manager has been set.
    return CurrentManager().get();
}
