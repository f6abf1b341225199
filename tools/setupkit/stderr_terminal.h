#pragma once
// Whether standard error is an interactive terminal (progress is then drawn as a bar).
bool StderrIsTerminal();
