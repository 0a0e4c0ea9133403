#pragma once
// The front-panel picture (1390 x 260 JPEG), compiled in from krtpanel.jpg.

extern const unsigned char KRTPANEL_JPG[];
extern const unsigned int KRTPANEL_JPG_LEN;
