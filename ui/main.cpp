#include <QCoreApplication>
#include <cstdio>

// Start-up placeholder until the main window exists.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::puts("Vidmora");
    return 0;
}
