// The game view's script test: each of its two tasks says it started.
function setupProc(task)
{
    print("script test: task set up\n");
}
