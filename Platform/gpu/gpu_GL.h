/*
 * Keeps one table of OpenGL functions and derives everything else from it, so declarations,
 * definitions and loading cannot drift apart. Here the table is expanded into extern pointers in
 * gpu::gl. The source file expands it twice more, once to define those pointers as null and once
 * inside load to look each one up. Callers then write gl::glClear(...) as if it were an ordinary
 * function, but the call goes through the pointer, so load has to succeed with a context current
 * before the first OpenGL call.
 */
#pragma once
// The OpenGL 4.5 core entry points the GPU layer calls, loaded at run time from the current context.
#include <GL/glcorearb.h>

// X is a macro taking a pointer type and a function name, applied to each row in turn:
// X(PFNGLGETERRORPROC, glGetError) yields a declaration, a definition or a lookup of "glGetError",
// depending on X. To add a function, add one row; a row listed twice fails to compile at the
// definitions. The type must be the one belonging to the name, since load casts the address and
// the compiler cannot notice a mismatch. Each row but the last ends in a backslash, and a line
// comment between rows would swallow the rest of the table. Every row is also a requirement: load
// fails if its address is null.
#define GPU_GL_FUNCTIONS(X)                                                                               \
  X(PFNGLGETERRORPROC, glGetError)                                                                        \
  X(PFNGLGETSTRINGPROC, glGetString)                                                                      \
  X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                                                  \
  X(PFNGLGETINTEGER64VPROC, glGetInteger64v)                                                              \
  X(PFNGLENABLEPROC, glEnable)                                                                            \
  X(PFNGLDISABLEPROC, glDisable)                                                                          \
  X(PFNGLFINISHPROC, glFinish)                                                                            \
  X(PFNGLFLUSHPROC, glFlush)                                                                              \
  X(PFNGLFENCESYNCPROC, glFenceSync)                                                                      \
  X(PFNGLCLIENTWAITSYNCPROC, glClientWaitSync)                                                            \
  X(PFNGLDELETESYNCPROC, glDeleteSync)                                                                    \
  X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                                                  \
  X(PFNGLVIEWPORTPROC, glViewport)                                                                        \
  X(PFNGLVIEWPORTINDEXEDFPROC, glViewportIndexedf)                                                        \
  X(PFNGLDEPTHRANGEINDEXEDPROC, glDepthRangeIndexed)                                                      \
  X(PFNGLSCISSORPROC, glScissor)                                                                          \
  X(PFNGLCLIPCONTROLPROC, glClipControl)                                                                  \
  X(PFNGLFRONTFACEPROC, glFrontFace)                                                                      \
  X(PFNGLCULLFACEPROC, glCullFace)                                                                        \
  X(PFNGLPOLYGONMODEPROC, glPolygonMode)                                                                  \
  X(PFNGLPOLYGONOFFSETPROC, glPolygonOffset)                                                              \
  X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                                                      \
  X(PFNGLDEPTHMASKPROC, glDepthMask)                                                                      \
  X(PFNGLCOLORMASKPROC, glColorMask)                                                                      \
  X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                                      \
  X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                                              \
  X(PFNGLBLENDCOLORPROC, glBlendColor)                                                                    \
  X(PFNGLCLEARCOLORPROC, glClearColor)                                                                    \
  X(PFNGLCLEARPROC, glClear)                                                                              \
  X(PFNGLCREATEBUFFERSPROC, glCreateBuffers)                                                              \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                              \
  X(PFNGLNAMEDBUFFERSTORAGEPROC, glNamedBufferStorage)                                                    \
  X(PFNGLNAMEDBUFFERDATAPROC, glNamedBufferData)                                                          \
  X(PFNGLNAMEDBUFFERSUBDATAPROC, glNamedBufferSubData)                                                    \
  X(PFNGLMAPNAMEDBUFFERRANGEPROC, glMapNamedBufferRange)                                                  \
  X(PFNGLGETNAMEDBUFFERSUBDATAPROC, glGetNamedBufferSubData)                                              \
  X(PFNGLCOPYNAMEDBUFFERSUBDATAPROC, glCopyNamedBufferSubData)                                            \
  X(PFNGLBINDBUFFERBASEPROC, glBindBufferBase)                                                            \
  X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                                    \
  X(PFNGLCREATETEXTURESPROC, glCreateTextures)                                                            \
  X(PFNGLGENTEXTURESPROC, glGenTextures)                                                                  \
  X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                                            \
  X(PFNGLTEXTURESTORAGE2DPROC, glTextureStorage2D)                                                        \
  X(PFNGLTEXTURESUBIMAGE2DPROC, glTextureSubImage2D)                                                      \
  X(PFNGLTEXTURESUBIMAGE3DPROC, glTextureSubImage3D)                                                      \
  X(PFNGLCOMPRESSEDTEXTURESUBIMAGE2DPROC, glCompressedTextureSubImage2D)                                  \
  X(PFNGLCOMPRESSEDTEXTURESUBIMAGE3DPROC, glCompressedTextureSubImage3D)                                  \
  X(PFNGLGETTEXTURESUBIMAGEPROC, glGetTextureSubImage)                                                    \
  X(PFNGLGETCOMPRESSEDTEXTURESUBIMAGEPROC, glGetCompressedTextureSubImage)                                \
  X(PFNGLTEXTUREPARAMETERIPROC, glTextureParameteri)                                                      \
  X(PFNGLTEXTUREPARAMETERIVPROC, glTextureParameteriv)                                                    \
  X(PFNGLGENERATETEXTUREMIPMAPPROC, glGenerateTextureMipmap)                                              \
  X(PFNGLTEXTUREVIEWPROC, glTextureView)                                                                  \
  X(PFNGLBINDTEXTUREUNITPROC, glBindTextureUnit)                                                          \
  X(PFNGLCOPYIMAGESUBDATAPROC, glCopyImageSubData)                                                        \
  X(PFNGLCREATESAMPLERSPROC, glCreateSamplers)                                                            \
  X(PFNGLDELETESAMPLERSPROC, glDeleteSamplers)                                                            \
  X(PFNGLSAMPLERPARAMETERIPROC, glSamplerParameteri)                                                      \
  X(PFNGLSAMPLERPARAMETERFPROC, glSamplerParameterf)                                                      \
  X(PFNGLBINDSAMPLERPROC, glBindSampler)                                                                  \
  X(PFNGLCREATEFRAMEBUFFERSPROC, glCreateFramebuffers)                                                    \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                                    \
  X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, glNamedFramebufferTexture)                                          \
  X(PFNGLNAMEDFRAMEBUFFERTEXTURELAYERPROC, glNamedFramebufferTextureLayer)                                \
  X(PFNGLNAMEDFRAMEBUFFERDRAWBUFFERSPROC, glNamedFramebufferDrawBuffers)                                  \
  X(PFNGLNAMEDFRAMEBUFFERREADBUFFERPROC, glNamedFramebufferReadBuffer)                                    \
  X(PFNGLCHECKNAMEDFRAMEBUFFERSTATUSPROC, glCheckNamedFramebufferStatus)                                  \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                          \
  X(PFNGLCLEARNAMEDFRAMEBUFFERFVPROC, glClearNamedFramebufferfv)                                          \
  X(PFNGLBLITNAMEDFRAMEBUFFERPROC, glBlitNamedFramebuffer)                                                \
  X(PFNGLREADPIXELSPROC, glReadPixels)                                                                    \
  X(PFNGLCREATESHADERPROGRAMVPROC, glCreateShaderProgramv)                                                \
  X(PFNGLCREATESHADERPROC, glCreateShader)                                                                \
  X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                                \
  X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                              \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                  \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                        \
  X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                              \
  X(PFNGLATTACHSHADERPROC, glAttachShader)                                                                \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                  \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                    \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                    \
  X(PFNGLUNIFORM4FPROC, glUniform4f)                                                                      \
  X(PFNGLUNIFORM1IPROC, glUniform1i)                                                                      \
  X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                              \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                                      \
  X(PFNGLCREATEPROGRAMPIPELINESPROC, glCreateProgramPipelines)                                            \
  X(PFNGLDELETEPROGRAMPIPELINESPROC, glDeleteProgramPipelines)                                            \
  X(PFNGLUSEPROGRAMSTAGESPROC, glUseProgramStages)                                                        \
  X(PFNGLBINDPROGRAMPIPELINEPROC, glBindProgramPipeline)                                                  \
  X(PFNGLCREATEVERTEXARRAYSPROC, glCreateVertexArrays)                                                    \
  X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                                    \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                          \
  X(PFNGLENABLEVERTEXARRAYATTRIBPROC, glEnableVertexArrayAttrib)                                          \
  X(PFNGLVERTEXARRAYATTRIBFORMATPROC, glVertexArrayAttribFormat)                                          \
  X(PFNGLVERTEXARRAYATTRIBIFORMATPROC, glVertexArrayAttribIFormat)                                        \
  X(PFNGLVERTEXARRAYATTRIBBINDINGPROC, glVertexArrayAttribBinding)                                        \
  X(PFNGLVERTEXARRAYBINDINGDIVISORPROC, glVertexArrayBindingDivisor)                                      \
  X(PFNGLVERTEXARRAYVERTEXBUFFERPROC, glVertexArrayVertexBuffer)                                          \
  X(PFNGLVERTEXARRAYELEMENTBUFFERPROC, glVertexArrayElementBuffer)                                        \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                                  \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                          \
  X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                                                    \
  X(PFNGLDRAWELEMENTSPROC, glDrawElements)                                                                \
  X(PFNGLDRAWARRAYSINSTANCEDBASEINSTANCEPROC, glDrawArraysInstancedBaseInstance)                          \
  X(PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXBASEINSTANCEPROC, glDrawElementsInstancedBaseVertexBaseInstance)  \
  X(PFNGLCREATEQUERIESPROC, glCreateQueries)                                                              \
  X(PFNGLDELETEQUERIESPROC, glDeleteQueries)                                                              \
  X(PFNGLBEGINQUERYPROC, glBeginQuery)                                                                    \
  X(PFNGLENDQUERYPROC, glEndQuery)                                                                        \
  X(PFNGLQUERYCOUNTERPROC, glQueryCounter)                                                                \
  X(PFNGLGETQUERYOBJECTIVPROC, glGetQueryObjectiv)                                                        \
  X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v)                                                  \
  X(PFNGLDEBUGMESSAGECALLBACKPROC, glDebugMessageCallback)                                                \
  X(PFNGLPUSHDEBUGGROUPPROC, glPushDebugGroup)                                                            \
  X(PFNGLPOPDEBUGGROUPPROC, glPopDebugGroup)

namespace gpu::gl {

// extern matters here: without it each source file including this header would define its own set
// of pointers, and the link would fail on the duplicates. The storage is in gpu_GL.cpp alone, so
// the whole program shares one set. The macro brings its own semicolon because the table puts
// nothing between its rows, and it is undefined right after use so that it does not leak into the
// files that include this one.
#define GPU_GL_DECLARE(type, name) extern type name;
// Expanding inside gpu::gl keeps these pointers apart from functions of the same name that a
// system OpenGL header or library may declare globally. They are null until load has filled them,
// which is why PassTimer can test gl::glQueryCounter before it does any work and simply stay idle
// without it. They are plain globals with no locking, so loading has to be finished before another
// thread calls through them. On Windows an address belongs to the context it was fetched from, so
// a pointer is not certain to hold for an unrelated context.
GPU_GL_FUNCTIONS(GPU_GL_DECLARE)
#undef GPU_GL_DECLARE

// Loads every entry point from the context current on this thread; false names the first one missing.
bool load(const char** missing);

} // namespace gpu::gl
