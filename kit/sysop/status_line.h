// The sysop's two-row status line above the door's window.
#pragma once

void DrawStatusLine();
void ClearStatusLine();
