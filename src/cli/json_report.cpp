#include "cli/json_report.h"
