#include "world/World.h"

#include "app/Application.h"
#include "app/WindowSize.h"
#include "heightfile/Format.h"
#include "resources/Buffer.h"
#include "resources/ResourceCache.h"
#include "terrain/HeightData.h"
#include "terrain/HeightfieldShape.h"
#include "terrain/PatchTree.h"
#include "terrain/RepairedHeightFile.h"
#include "terrain/Terrain.h"
#include "world/IObject.h"
#include "world/Player.h"
#include "world/ShaderProgram.h"
#include "world/Shaders.h"
#include "world/WorldConstants.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>

#include <iostream>

namespace {

// Vertices along each side of the landscape where the finest patches are drawn: the grid's cells
// times the patches across at the deepest level, plus one (2049, 30 units apart).
constexpr int finestDrawnSide = static_cast<int>(gridVertices - 1) * (1 << rootPatch.depth) + 1;

} // namespace

World::World(Application* app)
    : collisionConfiguration(nullptr), solver(nullptr), broadphase(nullptr), dispatcher(nullptr),
      dynamicsWorld(nullptr), app(app), programs{nullptr, nullptr}, camera(app),
      viewProjection(1.0f) {
    const btVector3 downward(0, -gravity, 0);
    broadphase = new btDbvtBroadphase();
    collisionConfiguration =
        new btDefaultCollisionConfiguration(btDefaultCollisionConstructionInfo());
    dispatcher = new btCollisionDispatcher(collisionConfiguration);
    solver = new btSequentialImpulseConstraintSolver();
    dynamicsWorld =
        new btDiscreteDynamicsWorld(dispatcher, broadphase, solver, collisionConfiguration);
    dynamicsWorld->setGravity(downward);

    programs[flatProgram] = createShaderProgram(app, flatVertexShader, flatFragmentShader);
    programs[terrainProgram] = createShaderProgram(app, terrainVertexShader, terrainFragmentShader);

    createPlayer();
    createTerrain();
}

Player* World::ball() const {
    return static_cast<Player*>(objects.at(0));
}

Terrain* World::terrain() const {
    return static_cast<Terrain*>(objects.at(1));
}

void World::createPlayer() {
    auto* player =
        new Player(app, glm::vec3(-landscapeHalfWidth, 0, -landscapeHalfWidth), glm::vec3(1, 1, 1));
    auto* shape = new btSphereShape(ballRadius);
    btRigidBody* body = createRigidBody(shape, ballMass, player);
    body->setActivationState(DISABLE_DEACTIVATION);
    body->setAngularFactor(0);
    body->setCcdMotionThreshold(ballSweepThreshold);
    body->setCcdSweptSphereRadius(ballSweepRadius);
    player->body = body;
    player->respawn();
    camera.player = player;
    objects.push_back(player);
}

void World::createTerrain() {
    auto* terrain = new Terrain(app, glm::vec3(-landscapeHalfWidth, 0, -landscapeHalfWidth),
                                glm::vec3(landscapeWidth, 1, landscapeWidth));
    const HeightFile file = getHeightFile(*app->resources);
    if (Buffer* heights = file.buffer) {
        const int side = file.side;
        if (side >= heightfile::smallestSide && !terrain->heightsShown) {
            // What is felt is what is drawn: the GL has said why it draws the ground flat.
            createFlatTerrainBody(terrain);
        } else if (side >= heightfile::smallestSide) {
            // Felt from what the GL holds, which is the file's grid unless it had to be narrowed.
            const HeightRange range = heightRange(terrain->heldHeights, terrain->heldSide);
            createTerrainBody(terrain, terrain->heldHeights, terrain->heldSide, range.minHeight,
                              range.maxHeight);
        } else if (heights->opened) {
            // A file that could not be read has said so; its length is unknown, not 0.
            std::cerr << "kestavo: dat.raw holds " << heights->data.size()
                      << " bytes, too few for a 2 by 2 height grid; nothing holds the ball\n";
        }
    } else if (app->resources->find("dat.raw")) {
        // Read for the landscape's texture, then gone before the ground's turn.
        std::cerr << "kestavo: dat.raw disappeared while the game was starting; the landscape "
                     "shows but nothing holds the ball\n";
    } else {
        std::cerr << "kestavo: dat.raw was not found beside the game or in data/; the ground is "
                     "flat and nothing holds the ball\n";
    }
    objects.push_back(terrain);
}

btRigidBody* World::createRigidBody(btCollisionShape* shape, float mass,
                                    btMotionState* motionState) {
    btVector3 inertia(0, 0, 0);
    if (mass > 0) {
        shape->calculateLocalInertia(mass, inertia);
    }
    btRigidBody::btRigidBodyConstructionInfo info(mass, motionState, shape, inertia);
    auto* body = new btRigidBody(info);
    dynamicsWorld->addRigidBody(body);
    return body;
}

void World::createTerrainBody(Terrain* terrain, const Buffer& heights, int side, float minHeight,
                              float maxHeight) {
    createTerrainBody(terrain, reinterpret_cast<const float*>(heights.data.data()), side, minHeight,
                      maxHeight);
}

void World::createTerrainBody(Terrain* terrain, const float* heights, int side, float minHeight,
                              float maxHeight) {
    // The full-size grid is felt from its samples in place. Any other grid is felt as it is
    // drawn next to the ball: the finest patches' vertices, the texture's filter read at their
    // points, split the way the grid is drawn. The body reads its heights in place for good, so
    // they are never freed; filtered heights stay within the samples' range.
    const float* samples = heights;
    int feltSide = side;
    CellSplit split = CellSplit::Diamond;
    if (side != heightfile::defaultSide) {
        feltSide = finestDrawnSide;
        samples = (new std::vector<float>(drawnAtPoints(heights, side, feltSide)))->data();
        split = CellSplit::AsDrawn;
    }
    btHeightfieldTerrainShape* shape = createHeightfieldShape(
        reinterpret_cast<const char*>(samples), feltSide, minHeight, maxHeight, split);
    addTerrainBody(terrain, shape, minHeight, maxHeight);
}

void World::createFlatTerrainBody(Terrain* terrain) {
    // Two by two samples span the whole landscape; the shape reads them in place for good.
    static const float level[4] = {0, 0, 0, 0};
    addTerrainBody(terrain, createHeightfieldShape(reinterpret_cast<const char*>(level), 2, 0, 0),
                   0, 0);
}

void World::addTerrainBody(Terrain* terrain, btHeightfieldTerrainShape* shape, float minHeight,
                           float maxHeight) {
    btRigidBody* body = createRigidBody(shape, 0, terrain);
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
    body->setActivationState(ISLAND_SLEEPING);
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(btVector3(0, heightfieldOriginY(minHeight, maxHeight), 0));
    body->setWorldTransform(transform);
}

void World::update(int tickCount) {
    camera.update();
    const glm::mat4 projection = camera.projectionMatrix(app->getSize());
    const glm::mat4 view = camera.viewMatrix();
    for (ShaderProgram* program : programs) {
        glUseProgram(program->program);
        setUniform(*program, "u_PMatrix", projection);
        setUniform(*program, "u_VMatrix", view);
    }
    viewProjection = projection * view;
    glUseProgram(0);
    for (IObject* object : objects) {
        object->update(tickCount);
    }
    stepPhysics();
}

void World::stepPhysics() {
    dynamicsWorld->stepSimulation(requestedTickSeconds, substepsPerTick, substepSeconds);
}

void World::render(float interpolation) {
    glViewport(0, 0, windowWidth, windowHeight);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glHint(GL_FOG_HINT, GL_NICEST);
    glFogf(GL_FOG_DENSITY, fogDensity);
    glEnable(GL_FOG);
    for (IObject* object : objects) {
        object->draw(interpolation);
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glUseProgram(0);
}
