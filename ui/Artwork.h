// The program's icon and its picture in the About window, both drawn from one SVG.
#pragma once

#include <QIcon>
#include <QPixmap>

QIcon ProgramIcon();
QPixmap ProgramPicture(int size);
