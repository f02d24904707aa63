// qvIInstanceLibraryBase: the base of the named instances the dynamics layer keeps in its instance
// library (joint failure handlers and the game's own weakness classes), so that data can name them.
// Declared here because the physics calls some of them (qvIDynWeaknessConstraints) from the solver.
#pragma once

class qvIInstanceLibraryBase {
public:
    virtual ~qvIInstanceLibraryBase() = default;
};
