#include "recording/recording.h"

Recording recording;
