#pragma once

#include <memory>

class CMFCVisualManager;

// Names a class and makes objects of it, so a class can be chosen at run time.
struct CRuntimeClass {
    const char* m_lpszClassName;
    std::unique_ptr<CMFCVisualManager> (*m_pfnCreateObject)();
};

#define RUNTIME_CLASS(className) (&className::class##className)

// Decides how the framework draws its own controls. The application picks one look at start-up.
class CMFCVisualManager {
  public:
    virtual ~CMFCVisualManager() = default;

    static const CRuntimeClass classCMFCVisualManager;

    // Replaces the current look by a new object of the given class.
    static void SetDefaultManager(const CRuntimeClass* visualManagerClass);
    static CMFCVisualManager* GetInstance();
};

// The look of the system's own controls.
class CMFCVisualManagerWindows : public CMFCVisualManager {
  public:
    static const CRuntimeClass classCMFCVisualManagerWindows;
};
