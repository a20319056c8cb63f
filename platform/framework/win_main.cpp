// The process's entry: everything the program does starts in its application object.
#include "platform/framework/afx.h"

int main(int argc, char **argv) {
    return AfxWinMain(argc, argv);
}
