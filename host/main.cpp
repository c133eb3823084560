#include "sefta_app.h"

int main(int argc, char **argv)
{
    return seftaRunApplication(argc, argv);
}
