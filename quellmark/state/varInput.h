// Save and restore of the per-instance controller state (slots 1 to 3,422 of the
// host's state buffer; slot 0 and the free slots are never touched).
#pragma once

void DataBackup(char* buffer);
void DataRestore(const char* buffer);
