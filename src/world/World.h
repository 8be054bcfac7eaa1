#pragma once

#include "world/Camera.h"
#include "world/WorldConstants.h"

#include <glm/mat4x4.hpp>

#include <vector>

class Application;
class Buffer;
class IObject;
class Player;
struct ShaderProgram;
class Terrain;
class btBroadphaseInterface;
class btCollisionDispatcher;
class btCollisionShape;
class btDefaultCollisionConfiguration;
class btDiscreteDynamicsWorld;
class btHeightfieldTerrainShape;
class btMotionState;
class btRigidBody;
class btSequentialImpulseConstraintSolver;

// The 3D scene: physics, shader programs, camera and the scene objects (ball, then terrain).
class World {
public:
    explicit World(Application* app);

    void update(int tickCount);
    // The physics part of a tick.
    void stepPhysics();
    void render(float interpolation);

    btRigidBody* createRigidBody(btCollisionShape* shape, float mass, btMotionState* motionState);
    void createTerrainBody(Terrain* terrain, const Buffer& heights, int side, float minHeight,
                           float maxHeight);
    // The same over side * side samples that stay in place for good.
    void createTerrainBody(Terrain* terrain, const float* heights, int side, float minHeight,
                           float maxHeight);
    // The ground as a GL that cannot lift the grid draws it: level at height 0, everywhere.
    void createFlatTerrainBody(Terrain* terrain);
    // The static body of the landscape over `shape`, placed so a sample's value is its height.
    void addTerrainBody(Terrain* terrain, btHeightfieldTerrainShape* shape, float minHeight,
                        float maxHeight);

    // The two scene objects by role; `objects` keeps them in the order they tick and draw.
    Player* ball() const;
    Terrain* terrain() const;

    btDefaultCollisionConfiguration* collisionConfiguration;
    btSequentialImpulseConstraintSolver* solver;
    btBroadphaseInterface* broadphase;
    btCollisionDispatcher* dispatcher;
    btDiscreteDynamicsWorld* dynamicsWorld;
    Application* app;
    std::vector<IObject*> objects;
    // programs[flatProgram] is compiled and given matrices but draws nothing;
    // programs[terrainProgram] draws the landscape.
    static constexpr int flatProgram = 0;
    static constexpr int terrainProgram = 1;
    ShaderProgram* programs[2];
    Camera camera;
    // The projection times the view, as the last tick handed them to the programs.
    glm::mat4 viewProjection;

private:
    void createPlayer();
    void createTerrain();
};
