// eZap: the host application, reached by plug-ins through getInstance.
#pragma once

#include "emainloop.h"
