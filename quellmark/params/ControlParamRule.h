// The rule sequence that derives members from the others.
#pragma once

void Parameter_Rules();
