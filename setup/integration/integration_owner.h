// The window that owns what the system integration shows or starts (the wizard's sheet), or
// none. Set by the user interface; read by the shell lookups and the DirectX setup.
#pragma once

void SetIntegrationOwnerWindow(void* window);
void* IntegrationOwnerWindow();
