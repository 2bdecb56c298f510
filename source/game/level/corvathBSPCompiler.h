// The offline BSP and portal compiler of the level import.
//
// A level is a set of groups (rooms). For every group the compiler builds a binary space
// partition of the group's solid polygons; every portal polygon (an opening into a neighbouring
// group) becomes one portal record per fan triangle, each with a chain of the triangle's three
// edge planes, linked to the matching portal of the neighbour. The result is written as the
// level's group BSP file ("bsp"), its portal file ("pbs") and, for people, "bspinfo.txt".
//
// Use: construct with the group count, set the settings, AddPolygon and AddPortal in any order,
// Compile once, then any of WriteInfo, WriteBSP and WritePortals. The compiler works in the
// coordinates it is given; only the file writers turn planes into level-file axes. It runs on
// one thread (the colour stamp counter it advances is a plain global).
#pragma once

#include "framework/array.h"
#include "framework/types.h"
#include "geometry/boundingBox.h"
#include "geometry/plane.h"
#include "geometry/polygon.h"

class zadBufferStream;
class zadFileHandle;

class zadCorvathBSPCompiler {
public:
    // The largest node or portal count a level file can carry: the loader reads a count with
    // its high bit set as none.
    static constexpr uint32 kMaxFileCount = 0x7FFF;
    // The first value of the colour stamp counter.
    static constexpr uint32 kColorStampStep = 104681;

    struct Face {
        zadPolygonPtr polygon;
        zadPlane cPlane;
        zadBBox cBounds;
    };

    // A build node. Nodes come from the frame-lifetime heap and are released with the compiler.
    struct Node {
        Node* pParent;
        Node* pFront;
        Node* pBack;
        uint32 nIndex; // position in the node list of its tree
        zadBBox cBounds;
        zadPlane cPlane;
        zadArray<Face> faces;
        uint32 nGroup;
        int32 nPortal; // -1 in a group tree
    };

    struct Group {
        Node* pRoot;
        zadBBox cBounds;
    };

    struct Portal {
        Node* pNode; // root of the portal's tree, index 0 of nodes
        zadBBox cBounds;
        uint32 nGroup;
        zadPlane cPlane;
        zadArray<Node*> nodes;
        zadPolygonPtr polygon; // the portal triangle
        Portal* pLinkedPortal; // set by Compile, never null afterwards
    };

    explicit zadCorvathBSPCompiler(int32 nGroups);
    ~zadCorvathBSPCompiler();
    zadCorvathBSPCompiler(const zadCorvathBSPCompiler&) = delete;
    zadCorvathBSPCompiler& operator=(const zadCorvathBSPCompiler&) = delete;

    // Whether the compiler takes a polygon: false for one with a zero normal, a tiny one
    // (tinyEdgeLength), one with fewer than 3 vertices and one with non-finite coordinates. The
    // level import gives the visibility compiler only the faces this accepts.
    bool IsUsable(const zadPolygon& polygon) const;
    // Adds a solid polygon (its fan triangles) to a group; a polygon IsUsable refuses is dropped.
    void AddPolygon(uint32 group, const zadPolygonPtr& polygon);
    // Adds a portal polygon of a group: one portal record per fan triangle.
    void AddPortal(uint32 group, const zadPolygonPtr& polygon);
    // Builds every tree and links the portals. Runs once.
    void Compile();

    // Each writes a whole file or none and answers whether it did; a file that cannot be
    // written is reported as "Unable to write %s", a group too large for the file's counts is
    // refused with a message naming it.
    bool WriteInfo();
    bool WriteBSP(const char* path);
    bool WritePortals(const char* path);

    uint32 NumGroups() const { return static_cast<uint32>(groups.Length()); }

    // The colour stamp counter shared by the engine's record builders: returns the current value
    // and advances it.
    static uint32 NextColorStamp();
    // Tests only: puts the counter at a value (its program-start value by default).
    static void SetColorStamp(uint32 value = kColorStampStep);

    zadFixedArray<zadArray<Node*>> groupNodes;
    zadFixedArray<Group> groups;
    zadFixedArray<zadArray<Portal>> groupPortals;
    int32 forceSplitSize;
    float tinyEdgeLength;
    float polygonSplitThickness;
    float minPlaneDistance;
    void (*progressCallback)();

private:
    void Init(uint32 nGroups);
    Node* NewGroupNode(uint32 group);
    Node* NewPortalNode(uint32 portal, uint32 group);
    Node* NewNode(zadArray<Node*>& list, uint32 group, int32 portal);
    void AddFaceToChild(Node* parent, Node*& slot, const zadPolygonPtr& polygon);
    // Builds the subtree of node, parents before children and front subtrees before back ones.
    void BuildNode(Node* node);
    void BuildOneNode(Node* node);
    void LinkPortals();
    // Writes a subtree, one line per node indented by its depth; false when a line failed.
    bool PrintNode(zadFileHandle* file, Node* node, int32 depth) const;
    void WriteNodes(zadBufferStream& stream, const zadArray<Node*>& nodes) const;
    // The first group whose node or portal lists are too long for the files, with a message.
    bool RefuseLargeGroups(const char* writer, bool portals) const;
};
