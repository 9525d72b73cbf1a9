// What the project home tells the user about its edits.
export const MSG_NAME_FIRST = '请先填写当前权属人姓名';
export const MSG_KEEP_ONE = '至少保留一个权属人';
export const MSG_SAVE_FAILED = '保存失败，请重试';
export const MSG_DELETE_FAILED = '删除失败，请重试';
export const MSG_CHANGED_ELSEWHERE = '该地块已在其他设备上修改，保存时将与之合并';
export const MSG_OUTLINE_ELSEWHERE = '地图轮廓不属于正在编辑的地块，未保存';
