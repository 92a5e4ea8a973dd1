// The game view's second script test, with the test model.
function setupProc(task)
{
    print("script test 2: task set up\n");
}
