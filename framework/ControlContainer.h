#pragma once

// Allows dialogs to host ActiveX controls. Our dialogs host none, so this only records the choice.
void AfxEnableControlContainer();
bool AfxControlContainerEnabled();
